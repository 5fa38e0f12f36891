/*
 * Checks the order in which versions and toolchains are listed. A version is reduced to its runs
 * of digits, and these are compared number by number, with the longer one newer if all shared
 * numbers agree. Toolchains are grouped by channel first and compared by numbers within a group.
 * The sorts build on these comparisons and keep the order of texts that compare as equal.
 */
#include "version_order.hpp"

#include <gtest/gtest.h>

#include <string>

namespace cv::runtimes {
namespace {

TEST(VersionOrder, ComponentsAreTheRunsOfDigits) {
  struct Case {
    const char* text;
    std::vector<std::uint64_t> components;
  };
  // Letters and signs only separate numbers, so "3.12.0rc1" has four. The largest 64-bit number,
  // 18446744073709551615, is kept; one more no longer fits and counts as 0, while the numbers
  // after it are still read.
  const Case cases[] = {
      {"20.11.1", {20, 11, 1}},
      {"v20.11.1", {20, 11, 1}},
      {"3.12.0rc1", {3, 12, 0, 1}},
      {"1.22rc1", {1, 22, 1}},
      {"nightly-2024-02-01", {2024, 2, 1}},
      {"temurin-21.0.2+13", {21, 0, 2, 13}},
      {"stable", {}},
      {"", {}},
      {"18446744073709551615", {18446744073709551615u}},
      {"18446744073709551616.2", {0, 2}},
      {"99999999999999999999.1", {0, 1}},
      {"007", {7}},
  };
  for (const auto& c : cases) EXPECT_EQ(version_components(c.text), c.components) << c.text;
}

TEST(VersionOrder, NewerIsDecidedByTheFirstDifferingNumberThenByLength) {
  struct Case {
    const char* a;
    const char* b;
    bool newer;
  };
  // "3.12.0rc1" is newer than "3.12.0" because {3,12,0,1} is the longer list; a pre-release has no
  // rank of its own here. Texts with equal numbers are newer in neither direction, which a sort
  // needs from its comparison.
  const Case cases[] = {
      {"1.10", "1.9", true},
      {"1.10.0", "1.9.9", true},
      {"1.9", "1.10", false},
      {"1.2.0", "1.2", true},
      {"1.2", "1.2.0", false},
      {"20.0.0", "20.0", true},
      {"v20.11.1", "20.11.1", false},
      {"20.11.1", "v20.11.1", false},
      {"3.12.0rc1", "3.12.0", true},
      {"3.14.0a1", "3.14.0", true},
      {"stable", "1.0", false},
      {"1.0", "stable", true},
      {"stable", "lts", false},
      {"1.99999999999999999999", "1.0", false},
      {"1.0", "1.99999999999999999999", false},
  };
  for (const auto& c : cases) EXPECT_EQ(compare_versions(c.a, c.b), c.newer) << c.a << " newer than " << c.b;
}

TEST(VersionOrder, ToolchainsGoStableBetaNightlyThenTheRestNewestFirst) {
  struct Case {
    const char* a;
    const char* b;
    bool before;
  };
  // A name that starts with "nightly" is in that group, so "nightlyx" is and "night" isn't. Case
  // matters: "Stable" falls into the rest. A plain "nightly" has no numbers and comes after the
  // dated ones.
  const Case cases[] = {
      {"stable", "beta", true},
      {"beta", "nightly-2024-05-01", true},
      {"nightly-2024-05-01", "1.80.0", true},
      {"1.80.0", "1.79.0", true},
      {"1.79.0", "1.80.0", false},
      {"nightly-2024-05-01", "nightly-2024-04-30", true},
      {"nightly", "nightly-2024-02-01", false},
      {"nightlyx", "1.80.0", true},
      {"night", "1.80.0", false},
      {"Stable", "beta", false},
      {"stable", "stable", false},
  };
  for (const auto& c : cases) EXPECT_EQ(compare_toolchains(c.a, c.b), c.before) << c.a << " before " << c.b;
}

struct Entry {
  std::string version;
  int seen;  // the position before sorting, to see that the sort is stable
};

// The sorts take the list and the member that holds the text, so they work on whole entries and
// the position travels along.
std::vector<std::string> sorted_texts(std::vector<Entry> list, bool toolchains) {
  if (toolchains) sort_toolchains(list, &Entry::version);
  else sort_newest_first(list, &Entry::version);
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e.version + "#" + std::to_string(e.seen));
  return out;
}

TEST(VersionOrder, SortsAreNewestFirstAndKeepTheOrderOfEqualTexts) {
  EXPECT_EQ(sorted_texts({{"1.9.9", 0}, {"20.0", 1}, {"1.10.0", 2}, {"20.0.0", 3}}, false),
            (std::vector<std::string>{"20.0.0#3", "20.0#1", "1.10.0#2", "1.9.9#0"}));
  // All three have the numbers {20,11,1}, so the order they came in must stay.
  EXPECT_EQ(sorted_texts({{"v20.11.1", 0}, {"20.11.1", 1}, {"v20.11.1", 2}}, false),
            (std::vector<std::string>{"v20.11.1#0", "20.11.1#1", "v20.11.1#2"}));
  // Words without digits compare as equal to each other and older than any number. They go to the
  // end in the order they came.
  EXPECT_EQ(sorted_texts({{"system", 0}, {"3.12.0", 1}, {"lts", 2}, {"3.12.0rc1", 3}, {"stable", 4}}, false),
            (std::vector<std::string>{"3.12.0rc1#3", "3.12.0#1", "system#0", "lts#2", "stable#4"}));
  // The number that is too large counts as 0, so both are {1,0} and neither moves.
  EXPECT_EQ(sorted_texts({{"1.0", 0}, {"1.99999999999999999999", 1}}, false),
            (std::vector<std::string>{"1.0#0", "1.99999999999999999999#1"}));
}

TEST(VersionOrder, RustupToolchainsSortByChannelFirst) {
  EXPECT_EQ(
      sorted_texts(
          {{"1.75.0", 0}, {"nightly", 1}, {"beta", 2}, {"stable", 3}, {"nightly-2024-02-01", 4}, {"1.76.0", 5}}, true),
      (std::vector<std::string>{"stable#3", "beta#2", "nightly-2024-02-01#4", "nightly#1", "1.76.0#5", "1.75.0#0"}));
}

}  // namespace
}  // namespace cv::runtimes
