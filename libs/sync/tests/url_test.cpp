/*
 * Checks the exact text of object and listing URLs, and which base URL is chosen for a configured
 * value. The URL cases share one objects base, so each expectation spells out just the part that
 * is appended to it. Everything is compared as plain strings.
 */
#include <gtest/gtest.h>

#include "cv/sync/url.hpp"

namespace cv::sync {
namespace {

constexpr std::string_view kObjects = "https://sync.test/v1/k3v9q2m8x7w1a0bz/objects";

TEST(SyncUrls, ObjectKeysAreEncodedPerSegment) {
  // Slashes separate segments and stay as they are, doubled or trailing ones too. A percent sign
  // in a key is encoded again, so "a%2Fb" becomes "a%252Fb" and stays distinct from the key "a/b".
  const std::pair<std::string_view, std::string> cases[] = {
      {"v1/keyring.json", "/v1/keyring.json"},
      {"v1/a b/c", "/v1/a+b/c"},
      {"v1/\xc3\xa9t\xc3\xa9", "/v1/%C3%A9t%C3%A9"},
      {"v1//x/", "/v1//x/"},
      {"v1/a%2Fb", "/v1/a%252Fb"},
      {"v1/*-._~!+&=?#", "/v1/*-._%7E%21%2B%26%3D%3F%23"},
      {"", "/"},
  };
  for (const auto& [key, path] : cases) EXPECT_EQ(object_url(kObjects, key), std::string(kObjects) + path) << key;
}

TEST(SyncUrls, ListingQuery) {
  EXPECT_EQ(listing_url(kObjects, "v1/devices/", std::nullopt), std::string(kObjects) + "?prefix=v1%2Fdevices%2F");
  EXPECT_EQ(listing_url(kObjects, "", std::nullopt), std::string(kObjects) + "?prefix=");
  // In a query value the slash is encoded too, unlike in an object path.
  EXPECT_EQ(listing_url(kObjects, "v1/log/", std::string_view("v1/log/d 1/2")),
            std::string(kObjects) + "?prefix=v1%2Flog%2F&start_after=v1%2Flog%2Fd+1%2F2");
}

TEST(SyncUrls, BaseUrlChoice) {
  // Unset, blank and undecodable values alike fall back to the built-in address; the byte 0xFF
  // cannot occur in UTF-8.
  const std::pair<const char*, std::optional<std::string_view>> builtin[] = {
      {"unset", std::nullopt},
      {"empty", ""},
      {"blanks and line breaks", " \t\r\n"},
      {"Unicode white space", "\xc2\xa0\xe3\x80\x80\xe2\x80\xa8"},
      {"not UTF-8", "https://sync.test/\xff"},
  };
  for (const auto& [name, value] : builtin) EXPECT_EQ(choose_base_url(value), builtin_sync_url) << name;
  EXPECT_EQ(choose_base_url(" http://127.0.0.1:8080/ "), " http://127.0.0.1:8080/ ") << "used as it stands";
  EXPECT_TRUE(builtin_sync_url.starts_with("https://"));
  EXPECT_TRUE(builtin_sync_url.ends_with(".invalid"));
}

TEST(SyncUrls, TrailingSlashesGoAllOfThem) {
  EXPECT_EQ(without_trailing_slashes("https://sync.test//"), "https://sync.test");
  EXPECT_EQ(without_trailing_slashes("https://sync.test/base/"), "https://sync.test/base");
  // The space comes last, so the slash before it is not trailing and stays.
  EXPECT_EQ(without_trailing_slashes("https://sync.test/ "), "https://sync.test/ ");
}

}  // namespace
}  // namespace cv::sync
