// The command-line grammar: no words, "toggle <target>", "show <target>",
// "--background" or "quit".
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "cv/expected.hpp"
#include "kernel/window_target.hpp"

namespace cv::app {

struct CliCommand {
  enum class Kind { Launch, Toggle, Show, Background, Quit };
  Kind kind = Kind::Launch;
  WindowTarget target = WindowTarget::Main;  // for Toggle and Show

  friend bool operator==(const CliCommand&, const CliCommand&) = default;
};

// "Launch", "Toggle(Clipboard)", ... as the log shows it.
std::string debug_text(const CliCommand& command);

// The command, or the complete message for standard error.
cv::expected<CliCommand, std::string> parse_cli_args(std::span<const std::string> words);

}  // namespace cv::app
