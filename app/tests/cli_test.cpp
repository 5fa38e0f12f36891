/*
 * Runs argument lists through the parser and compares the debug text of the command, or the whole
 * error text, with a table. Matching is exact: a different case, a leading space or an extra word
 * is refused.
 */
#include "kernel/cli.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace cv::app {
namespace {

// Begins with a line break because it is appended straight to the line that names the refused
// words.
const std::string kUsage =
    "\nusage: corvantis [toggle|show] <notes|quick-note|clipboard|ports|versions|ai|system|main> | --background | quit";

TEST(Cli, Grammar) {
  using K = CliCommand::Kind;
  using T = WindowTarget;
  struct Case {
    std::vector<std::string> words;
    std::string expected;  // debug text of the command, or the placeholder of the error
    bool ok;
  };
  // After toggle or show, an unknown single target is named alone in the error; in the other
  // refusals the words are joined with spaces.
  const Case cases[] = {
      {{}, "Launch", true},
      {{"quit"}, "Quit", true},
      {{"--background"}, "Background", true},
      {{"toggle", "clip"}, "Toggle(Clipboard)", true},
      {{"toggle", "clipboard"}, "Toggle(Clipboard)", true},
      {{"show", "quick-note"}, "Show(QuickNote)", true},
      {{"show", "capture"}, "Show(QuickNote)", true},
      {{"show", "usage"}, "Show(Ai)", true},
      {{"show", "runtimes"}, "Show(Versions)", true},
      {{"show", "sys"}, "Show(System)", true},
      {{"toggle", "main"}, "Toggle(Main)", true},
      {{"toggle", "port"}, "Toggle(Ports)", true},
      {{"show", "note"}, "Show(Notes)", true},
      {{"toggle", "Clipboard"}, "Clipboard", false},
      {{"toggle", ""}, "", false},
      {{"show", " notes"}, " notes", false},
      {{"show"}, "show", false},
      {{"show", "notes", "extra"}, "show notes extra", false},
      {{"Quit"}, "Quit", false},
      {{"--Background"}, "--Background", false},
      {{"quit", "now"}, "quit now", false},
      {{"notes"}, "notes", false},
  };
  for (const auto& c : cases) {
    auto r = parse_cli_args(c.words);
    // Stops the test on a mismatch, so neither the command nor the error below is read from a
    // result that lacks it.
    ASSERT_EQ(r.has_value(), c.ok) << c.expected;
    if (c.ok) EXPECT_EQ(debug_text(*r), c.expected);
    else EXPECT_EQ(r.error(), "unrecognized arguments: " + c.expected + kUsage);
  }
  EXPECT_EQ(*parse_cli_args(std::vector<std::string>{"toggle", "ai"}), (CliCommand{K::Toggle, T::Ai}));
}

TEST(WindowTargetWords, ValuesAndUnknownWords) {
  // Pins the numeric values, so reordering the enum fails here.
  EXPECT_EQ(static_cast<int>(*parse_target("main")), 7);
  EXPECT_EQ(static_cast<int>(*parse_target("notes")), 0);
  EXPECT_FALSE(parse_target("NOTES"));
  EXPECT_FALSE(parse_target("quick_note"));
}

}  // namespace
}  // namespace cv::app
