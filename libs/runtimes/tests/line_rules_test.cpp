/*
 * Checks the line handling on small texts with the lines expected from each. added_folders trims
 * blanks at both ends of a line while block_lines trims only the end, and both drop blank lines.
 * remove_block_lines works on lines already split and compares them whole.
 */
#include "line_rules.hpp"

#include <gtest/gtest.h>

namespace cv::runtimes {
namespace {

using Lines = std::vector<std::string>;

TEST(LineRules, AddedFoldersAreTheTrimmedNonBlankLinesInFileOrder) {
  struct Case {
    const char* name;
    std::string_view text;
    Lines expected;
  };
  // In the CR LF row the middle line holds only a CR and counts as blank.
  const Case cases[] = {
      {"nothing", "", {}},
      {"a blank line, a line of blanks and a folder between blanks", "\n \t \n  /a/bin \t\n", {"/a/bin"}},
      {"CR LF line ends and a last line without LF", "/a\r\n\r\n/b", {"/a", "/b"}},
      {"duplicates stay", "/a\n/a\n", {"/a", "/a"}},
      {"inner blanks stay", " /my dir/bin \n", {"/my dir/bin"}},
  };
  for (const auto& c : cases) EXPECT_EQ(added_folders(c.text), c.expected) << c.name;
}

TEST(LineRules, BlockLinesDropTheCommentBlankLinesAndTrailingBlanks) {
  struct Case {
    const char* name;
    std::string_view text;
    Lines expected;
  };
  // The prefix counts only at the very start of a line, and any text after it goes too.
  const Case cases[] = {
      {"only the comment and empty lines", "\n# Added by Corvantis (Runtimes) and more\n\n  \n", {}},
      {"leading blanks stay, trailing ones go", "\n  export A=1  \t\n. x\r\n", {"  export A=1", ". x"}},
      {"a comment that is not ours is content", "# mine\n", {"# mine"}},
      {"the comment prefix after blanks is content", " # Added by Corvantis\n", {" # Added by Corvantis"}},
  };
  for (const auto& c : cases) EXPECT_EQ(block_lines(c.text), c.expected) << c.name;
}

TEST(LineRules, RemovingTakesEveryExactCopyAndNothingElse) {
  // The first list is filtered by the second, and the lines that stay keep their order.
  EXPECT_EQ(remove_block_lines({"a", "b"}, {"c"}), (Lines{"a", "b"})) << "a line not in the block";
  EXPECT_EQ(remove_block_lines({"a", "b", "a"}, {"a"}), (Lines{"b"})) << "a line twice";
  EXPECT_EQ(remove_block_lines({"a", " a"}, {"a"}), (Lines{" a"})) << "exact comparison";
}

}  // namespace
}  // namespace cv::runtimes
