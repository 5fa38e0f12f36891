/*
 * Pins down the names under which sync objects are stored and how those names are read back. A
 * user's prefix is first turned into a root ending in "v1/", each key builder appends its own
 * folder to a root, and the parsers take the same root to recover a device and number or a picture
 * id. The tests are pure text comparisons and need no store. Changing an expected key here means
 * that objects already stored under the old name are no longer found.
 */
#include "cv/sync/keys.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace cv::sync {
namespace {

const std::string kDevice = "0190a5e2-7c3b-7000-8000-00000000000a";
const std::string kPicture(64, 'c');

// Blanks go first and slashes second, and the blanks are not trimmed again. So " //team/x// "
// becomes "//team/x//" and then "team/x", while "/ /" loses its slashes and keeps the blank
// between them, giving " /v1/". A prefix with nothing left gives "v1/" without a leading slash.
TEST(KeyRoot, TrimsBlanksThenSlashes) {
  struct Case {
    const char* name;
    std::string prefix;
    std::string root;
  };
  const Case cases[] = {
      {"the empty text", "", "v1/"},
      {"one slash with blanks around it", "  /  ", "v1/"},
      {"a word followed by a slash", "team/", "team/v1/"},
      {"slashes on both sides and blanks outside them", " //team/x// ", "team/x/v1/"},
      {"blanks between two slashes survive", "/ /", " /v1/"},
  };
  for (const auto& c : cases) EXPECT_EQ(key_root(c.prefix), c.root) << c.name;
}

TEST(ObjectKeys, FollowTheirFormatsUnderTheRoot) {
  struct Case {
    const char* name;
    std::string key;
    std::string expected;
  };
  // The batch number is padded to 20 digits, the length of the largest 64-bit value,
  // 18446744073709551615.
  const Case cases[] = {
      {"keyring", keyring_key("v1/"), "v1/keyring.json"},
      {"log batch 42", log_key("v1/", kDevice, 42), "v1/log/" + kDevice + "/00000000000000000042.bin"},
      {"snapshot", snapshot_key("v1/", "1765800000000-000000-" + kDevice),
       "v1/snapshots/1765800000000-000000-" + kDevice + ".bin"},
      {"device record", device_record_key("v1/", kDevice), "v1/devices/" + kDevice + ".bin"},
      {"picture", picture_key("v1/", kPicture), "v1/blobs/" + kPicture + ".bin"},
      {"whole log", log_prefix("v1/"), "v1/log/"},
      {"one device's log", device_log_prefix("v1/", kDevice), "v1/log/" + kDevice + "/"},
      {"snapshots", snapshot_prefix("v1/"), "v1/snapshots/"},
      {"device records", device_record_prefix("v1/"), "v1/devices/"},
      {"pictures", picture_prefix("v1/"), "v1/blobs/"},
      {"under another root", log_key("team/v1/", "d", 1), "team/v1/log/d/00000000000000000001.bin"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.key, c.expected) << c.name;
}

// Without padding, "10" and "100" would sort before "9". Cursors are whole keys and listings
// resume after a key, so text order has to equal number order.
TEST(ObjectKeys, LogNumbersSortAsTexts) {
  std::vector<std::string> keys;
  for (const std::uint64_t n : {10u, 9u, 100u, 1u}) keys.push_back(log_key("v1/", kDevice, n));
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{log_key("v1/", kDevice, 1), log_key("v1/", kDevice, 9),
                                            log_key("v1/", kDevice, 10), log_key("v1/", kDevice, 100)}));
}

TEST(KeysReadBack, AsOneTable) {
  struct Case {
    const char* name;
    std::string key;
    std::optional<LogKey> log;
    std::optional<std::string> picture;
  };
  const std::string log = "v1/log/" + kDevice + "/";
  // Reading is looser than writing: a leading plus and a missing padding are accepted, and so is
  // an empty device name. A number one above the 64-bit maximum gives nothing instead of wrapping
  // to 0.
  const Case cases[] = {
      {"a padded number", log + "00000000000000000042.bin", LogKey{kDevice, 42}, {}},
      {"a leading plus", log + "+42.bin", LogKey{kDevice, 42}, {}},
      {"the largest number", log + "18446744073709551615.bin", LogKey{kDevice, UINT64_MAX}, {}},
      {"one above the largest", log + "18446744073709551616.bin", {}, {}},
      {"a minus", log + "-42.bin", {}, {}},
      {"no number", log + ".bin", {}, {}},
      {"a plus alone", log + "+.bin", {}, {}},
      {"another ending", log + "42.json", {}, {}},
      {"a deeper path", log + "x/42.bin", {}, {}},
      {"no device part", "v1/log/42.bin", {}, {}},
      {"another root", "v2/log/" + kDevice + "/42.bin", {}, {}},
      {"an empty device", "v1/log//7.bin", LogKey{"", 7}, {}},
      {"a picture", "v1/blobs/" + kPicture + ".bin", {}, kPicture},
      {"a picture of 63 digits", "v1/blobs/" + kPicture.substr(1) + ".bin", {}, {}},
      {"a picture in upper case", "v1/blobs/" + std::string(64, 'C') + ".bin", {}, {}},
      {"a picture without .bin", "v1/blobs/" + kPicture, {}, {}},
  };
  for (const auto& c : cases) {
    // Both parsers see every key, so a log key must also be refused as a picture and the other way
    // round.
    EXPECT_EQ(parse_log_key("v1/", c.key), c.log) << c.name;
    EXPECT_EQ(picture_id_of_key("v1/", c.key), c.picture) << c.name;
  }
}

TEST(KeysReadBack, DeviceIdsInListingOrder) {
  const std::vector<Listed> listed = {{"v1/devices/b.bin", 1},
                                      {"v1/devices/.bin", 1},
                                      {"v1/devices/c.json", 1},
                                      {"v1/devices/a.bin", 1},
                                      {"v1/log/d/1.bin", 1}};
  // The ids keep the order of the listing and are not sorted. The .json entry and the log key are
  // skipped, while "v1/devices/.bin" yields an empty id.
  EXPECT_EQ(list_device_ids("v1/", listed), (std::vector<std::string>{"b", "", "a"}));
}

TEST(Cursors, ForADevice) {
  const CursorMap cursors = {{"a", "v1/log/a/1.bin"}};
  EXPECT_EQ(cursor_for(cursors, "a"), "v1/log/a/1.bin");
  EXPECT_EQ(cursor_for(cursors, "b"), std::nullopt);
}

}  // namespace
}  // namespace cv::sync
