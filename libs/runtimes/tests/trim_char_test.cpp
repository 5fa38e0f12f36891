/*
 * Checks that trimming takes a whole run of one character off both ends and leaves the inside
 * alone.
 */
#include "trim_char.hpp"

#include <gtest/gtest.h>

namespace cv::runtimes {
namespace {

TEST(TrimChar, EveryLeadingAndTrailingOccurrenceGoes) {
  struct Case {
    const char* name;
    std::string_view text;
    char c;
    std::string_view trimmed;
  };
  // A blank outside the quotes shields them: the first character is then no quote, so nothing is
  // trimmed. A text made of quotes alone ends up empty.
  const Case cases[] = {
      {"a quoted value", "\"stable\"", '"', "stable"},
      {"repeated quotes at both ends", "\"\"\"x\"\"", '"', "x"},
      {"inner occurrences stay", "\"a\"b\"", '"', "a\"b"},
      {"only one end", "x\"\"", '"', "x"},
      {"nothing but the character", "\"\"\"", '"', ""},
      {"the empty text", "", '"', ""},
      {"other characters are not trimmed", " \"x\" ", '"', " \"x\" "},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_char(c.text, c.c), c.trimmed) << c.name;
}

}  // namespace
}  // namespace cv::runtimes
