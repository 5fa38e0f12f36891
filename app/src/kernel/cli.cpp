/*
 * Turns the command-line words into one CliCommand or a ready error text with the usage line, and
 * renders a command for the log. The match is exact in word count and case.
 */
#include "kernel/cli.hpp"

namespace cv::app {

namespace {

std::string usage_error(std::string_view placeholder) {
  return "unrecognized arguments: " + std::string(placeholder) +
         "\nusage: corvantis [toggle|show] <notes|quick-note|clipboard|ports|versions|ai|system|main> | --background | quit";
}

}  // namespace

std::string debug_text(const CliCommand& command) {
  switch (command.kind) {
    case CliCommand::Kind::Launch: return "Launch";
    case CliCommand::Kind::Background: return "Background";
    case CliCommand::Kind::Quit: return "Quit";
    case CliCommand::Kind::Toggle: return "Toggle(" + std::string(debug_text(command.target)) + ")";
    case CliCommand::Kind::Show: return "Show(" + std::string(debug_text(command.target)) + ")";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so compilers can
  // warn about a missing one.
  return "Launch";
}

cv::expected<CliCommand, std::string> parse_cli_args(std::span<const std::string> words) {
  using Kind = CliCommand::Kind;
  if (words.empty()) return CliCommand{Kind::Launch};
  if (words.size() == 1) {
    if (words[0] == "quit") return CliCommand{Kind::Quit};
    if (words[0] == "--background") return CliCommand{Kind::Background};
  }
  if (words.size() == 2 && (words[0] == "show" || words[0] == "toggle")) {
    const auto target = parse_target(words[1]);
    // Names just the bad target, not the verb before it.
    if (!target) return cv::unexpected(usage_error(words[1]));
    return CliCommand{words[0] == "show" ? Kind::Show : Kind::Toggle, *target};
  }
  // Whatever matched no form is quoted whole: "quit now" gives "unrecognized arguments: quit now".
  std::string all;
  for (const auto& w : words) {
    if (!all.empty()) all += ' ';
    all += w;
  }
  return cv::unexpected(usage_error(all));
}

}  // namespace cv::app
