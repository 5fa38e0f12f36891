/*
 * Checks two text helpers with tables of cases: one reads a percentage from a progress line, the
 * other keeps the last lines of a program's output.
 */
#include "cv/runtimes/output_text.hpp"

#include <gtest/gtest.h>

namespace cv::runtimes {
namespace {

TEST(OutputText, ParsePercentReadsTheNumberBeforeTheLastPercentSign) {
  struct Case {
    const char* line;
    std::optional<float> percent;
  };
  // Values above 100 give nothing, and no earlier sign is tried instead: "3% of 10 files, 250%"
  // has no result, not 3.
  const Case cases[] = {
      {"Downloading node: 45%", 45.0f},
      {"[#####     ] 12.5 %", 12.5f},
      {"3% of 10 files, 250%", std::nullopt},
      {"100%", 100.0f},
      {"%", std::nullopt},
      {"50 %", 50.0f},
      {"abc%", std::nullopt},
      {"100.0%", 100.0f},
      {"100.5%", std::nullopt},
      {"x1.2%", 1.2f},
      {"0%", 0.0f},
      {"1.2.3%", std::nullopt},
      {"a lone .%", std::nullopt},
      {"tab\t7%", 7.0f},
      {"blanks only\t %", std::nullopt},
      {"no sign at all 42", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_percent(c.line), c.percent) << c.line;
}

TEST(OutputText, LastLinesKeepsTheTailOfNonBlankLines) {
  struct Case {
    const char* name;
    std::string_view text;
    std::size_t n;
    std::string lines;
  };
  // CR, LF and CR LF each end a line, and blank lines do not count toward n. The line " b " keeps
  // its leading blank but loses the trailing one.
  const Case cases[] = {
      {"blank lines and CR LF", "a\n\n b \r\nc", 6, "a\n b\nc"},
      {"only the last n", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n", 6, "5\n6\n7\n8\n9\n10"},
      {"a bare CR ends a line", "10%\r20%\r", 1, "20%"},
      {"nothing but blanks", " \n\t\r\n", 6, ""},
      {"empty", "", 6, ""},
      {"none wanted", "a\nb", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(last_lines(c.text, c.n), c.lines) << c.name;
}

}  // namespace
}  // namespace cv::runtimes
