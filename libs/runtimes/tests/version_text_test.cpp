/*
 * Checks three readings of a version text: whether it may be used as a version at all, which
 * release line it belongs to in a given language, and whether two texts mean the same version as
 * far as both go. The first looks at characters and length, the other two at the numbers.
 */
#include "version_text.hpp"

#include <gtest/gtest.h>

namespace cv::runtimes {
namespace {

TEST(VersionText, CheckVersionAcceptsOnlyTheVersionGrammar) {
  struct Case {
    const char* name;
    std::string text;
    bool valid;
  };
  // The limit is 80 characters, tried on both sides. The text with the NUL byte is given its
  // length, since it would otherwise end before that byte and be the valid "1".
  const Case cases[] = {
      {"a plain number", "20.11.1", true},
      {"an alias with a slash", "lts/iron", true},
      {"a vendor and a build", "temurin-21.0.3+9", true},
      {"an underscore", "nightly_1", true},
      {"a tool and a version", "node@20", true},
      {"one letter", "v", true},
      {"80 digits", std::string(80, '7'), true},
      {"81 digits", std::string(81, '7'), false},
      {"empty", "", false},
      {"a leading dash, which reads as an option", "-rf", false},
      {"a leading dot", ".1", false},
      {"two dots in a row", "1..2", false},
      {"a blank", "1 2", false},
      {"a star", "1.*", false},
      {"a backslash", "a\\b", false},
      {"a colon", "a:b", false},
      {"a quote", "1'2", false},
      {"a semicolon", "1;rm", false},
      {"a line feed", "1\n2", false},
      {"a NUL byte", std::string("1\0", 2), false},
      {"a letter beyond ASCII", "1.\xc3\xa9", false},
  };
  for (const auto& c : cases) {
    const auto r = check_version(c.text);
    EXPECT_EQ(r.has_value(), c.valid) << c.name;
    // The error is looked at only if there is one; a wrongly accepted text has already failed the
    // check above.
    if (!c.valid && !r) {
      EXPECT_EQ(r.error(), RuntimesError(RuntimesError::Invalid{
                               c.text + " is not a version", Refusal::NotAVersion, {{"version", c.text}}}));
    }
  }
}

TEST(VersionText, ReleaseLineIsTheLanguagesLeadingNumbers) {
  struct Case {
    const char* lang;
    const char* version;
    const char* line;
  };
  // The language decides how many numbers make a line: one for node, java and deno, two for
  // python, go, php and zig, none for rust. With too few numbers the line is empty, as for python
  // "3". It is built from the numbers, not cut from the text, so "8.03.1" gives "8.3".
  const Case cases[] = {
      {"node", "18.20.4", "18"}, {"node", "v18.20.4", "18"},
      {"node", "lts/iron", ""},  {"python", "3.12.4", "3.12"},
      {"python", "3", ""},       {"go", "1.22.5", "1.22"},
      {"java", "21.0.3", "21"},  {"java", "temurin-21.0.3+9", "21"},
      {"deno", "1.44.0", "1"},   {"php", "8.03.1", "8.3"},
      {"rust", "1.77.2", ""},    {"rust", "stable", ""},
      {"ruby", "stable", ""},    {"zig", "0.13.0", "0.13"},
  };
  for (const auto& c : cases) EXPECT_EQ(release_line(c.lang, c.version), c.line) << c.lang << " " << c.version;
}

TEST(VersionText, VersionsMatchAsFarAsTheShorterGoes) {
  struct Case {
    const char* a;
    const char* b;
    bool match;
  };
  // Of {20,11,1} and {20,11} the first two numbers are compared, and they agree. A text without
  // numbers has nothing that could differ, so "stable" matches any version, and two empty texts
  // match too.
  const Case cases[] = {
      {"20.11.1", "20.11", true},    {"20.11.1", "v20.11.1", true},
      {"20.11.1", "20.12.0", false}, {"3.12", "3.12.4", true},
      {"3.12.4", "3.13", false},     {"stable", "1.80.0", true},
      {"1.80.0", "system", true},    {"", "", true},
  };
  for (const auto& c : cases) EXPECT_EQ(versions_match(c.a, c.b), c.match) << c.a << " ~ " << c.b;
}

}  // namespace
}  // namespace cv::runtimes
