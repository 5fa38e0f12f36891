/*
 * Tests how versions are parsed and ordered, which documents count as a release manifest, and the
 * key of this platform. The manifest texts go through json::parse first and must succeed there, so
 * a refusal by read_manifest concerns the structure of the document and not its syntax.
 */
#include "cv/updater/manifest.hpp"

#include <gtest/gtest.h>

namespace cv::updater {
namespace {

TEST(SemVer, OrdersReleasesAndPreReleases) {
  // Neighbours are compared, so the order matters: alpha.1 stands before alpha.beta because
  // numeric identifiers rank below words, beta.2 before beta.11 because numbers compare by value,
  // and rc.1 before the plain 0.9.0.
  const char* ascending[] = {"0.8.9",        "0.9.0-alpha",   "0.9.0-alpha.1", "0.9.0-alpha.beta",
                             "0.9.0-beta.2", "0.9.0-beta.11", "0.9.0-rc.1",    "0.9.0",
                             "0.9.1",        "0.10.0",        "1.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = SemVer::parse(ascending[i]), b = SemVer::parse(ascending[i + 1]);
    ASSERT_TRUE(a && b) << ascending[i];
    EXPECT_LT(*a, *b) << ascending[i] << " < " << ascending[i + 1];
  }
  // Build metadata is accepted but has no weight in comparisons.
  EXPECT_EQ(*SemVer::parse("1.2.3+build.7"), *SemVer::parse("1.2.3"));
  // Among these are leading zeros, empty identifiers and a 20-digit number that does not fit in 64
  // bits, which must be refused and not wrap around.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "v1.2.3", "1.2.3+", "1.2.x",
                          "1.2.3-a..b", "99999999999999999999.0.0"})
    EXPECT_FALSE(SemVer::parse(bad)) << bad;
}

TEST(Manifest, OnlyAWellFormedDocumentIsAManifest) {
  struct Case {
    std::string name;
    std::string text;
    bool manifest;
  };
  // An empty platforms object is accepted, a missing one is not. An entry is checked even when its
  // key, such as "a", is not this machine's, and one bad entry refuses the whole document.
  const Case cases[] = {
      {"a full manifest",
       R"({"version":"0.9.1","notes":"n","pub_date":"2026-01-01T00:00:00Z","platforms":{"linux-x86_64":{"url":"https://x/y","signature":"s"}}})",
       true},
      {"no platforms listed", R"({"version":"0.9.1","platforms":{}})", true},
      {"null notes", R"({"version":"0.9.1","notes":null,"platforms":{}})", true},
      {"not an object", R"(["0.9.1"])", false},
      {"no version", R"({"platforms":{}})", false},
      {"a version that is no semantic version", R"({"version":"latest","platforms":{}})", false},
      {"a numeric version", R"({"version":1,"platforms":{}})", false},
      {"no platforms", R"({"version":"0.9.1"})", false},
      {"platforms as a list", R"({"version":"0.9.1","platforms":[]})", false},
      {"an entry without a signature", R"({"version":"0.9.1","platforms":{"linux-x86_64":{"url":"https://x"}}})",
       false},
      {"an entry whose url is a number", R"({"version":"0.9.1","platforms":{"a":{"url":1,"signature":"s"}}})", false},
      {"notes that are a number", R"({"version":"0.9.1","notes":5,"platforms":{}})", false},
  };
  for (const auto& c : cases) {
    auto doc = json::parse(c.text);
    ASSERT_TRUE(doc) << c.name;
    EXPECT_EQ(read_manifest(*doc).has_value(), c.manifest) << c.name;
  }
  auto m = read_manifest(*json::parse(
      R"({"version":"0.9.1","notes":"n","platforms":{"linux-x86_64":{"url":"https://x/y","signature":"s"}},"notes_vi":"v"})"));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->version, "0.9.1");
  EXPECT_EQ(m->notes, "n");
  EXPECT_EQ(m->pub_date, std::nullopt);
  ASSERT_EQ(m->platforms.size(), 1u);
  EXPECT_EQ(m->platforms[0].first, "linux-x86_64");
  EXPECT_EQ(m->platforms[0].second.url, "https://x/y");
  // Members without a field of their own stay readable through the kept document.
  EXPECT_EQ(m->document["notes_vi"], "v");
}

TEST(Manifest, ThisMachinesPlatformKey) { EXPECT_EQ(this_platform_key(), "linux-x86_64"); }

}  // namespace
}  // namespace cv::updater
