/*
 * Pins down how ids are made and how the device id is kept in the settings. Generated ids must
 * keep rising within one process, and derived ids must equal fixed vectors, so a changed
 * derivation fails here. The device tests hold one connection guard throughout and alternate
 * between load_device_id and the raw settings text, which checks what is stored as well as what is
 * returned.
 */
#include "cv/core/ids.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "cv/core/db.hpp"
#include "cv/core/settings.hpp"
#include "cv/testing/log_capture.hpp"
#include "cv/testing/temp_dir.hpp"

namespace cv::core {
namespace {

TEST(NewId, IsVersion7AndIncreasesWithinTheProcess) {
  static const std::regex v7("[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::string last = new_id();
  EXPECT_TRUE(std::regex_match(last, v7)) << last;
  for (int i = 0; i < 10000; ++i) {
    std::string next = new_id();
    // The ids have one width and lowercase hex digits, so string order is their numeric order; the
    // strict comparison also rules out a repeated id.
    ASSERT_LT(last, next);
    last = std::move(next);
  }
  EXPECT_TRUE(std::regex_match(last, v7)) << last;
}

TEST(StableId, MatchesVersion5VectorsInTheOidNamespace) {
  struct Case {
    std::vector<std::string_view> parts;
    const char* id;
  };
  // The second and third cases would both read a-b-c if joined with a dash, yet their ids differ:
  // where one part ends counts.
  const Case cases[] = {
      {{"a"}, "d720e32d-4765-5177-b65b-42dd7f6e6445"},
      {{"a-b", "c"}, "ac737b67-2151-518c-aa52-d28eb6b46114"},
      {{"a", "b-c"}, "318636a2-5703-5da8-bc8a-6439d6fa7d7d"},
      {{""}, "0a68eb57-c88a-5f34-9e9d-27f85e68af4f"},
      {{"héllo", "wörld"}, "59c3a8ed-d12d-5832-8baf-5ee6516e9702"},
      {{"0190a3c2-7e4b-7000-8000-000000000001", "0000001700000000-000000-dev"}, "ffbc2753-8209-50c4-9581-04e18428afe8"},
  };
  for (const auto& c : cases) EXPECT_EQ(stable_id(c.parts), c.id);
}

TEST(DeviceId, CreatedOnceThenReadUnchanged) {
  auto db = Database::open(":memory:", {});
  ASSERT_TRUE(db);
  auto guard = lock_connection(*db);
  auto first = load_device_id(guard->connection());
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(first->size(), 36u);
  EXPECT_EQ(*load_device_id(guard->connection()), *first);
  EXPECT_EQ(*get_setting_text(guard->connection(), "device_id"), "\"" + *first + "\"");

  // A value written by hand is used as it is, whatever its form.
  ASSERT_TRUE(put_setting_text(guard->connection(), "device_id", R"("my \"laptop\"")"));
  EXPECT_EQ(*load_device_id(guard->connection()), "my \"laptop\"");
  // 42 is valid JSON but not a string, so loading must report a Json error instead of returning a
  // new id.
  ASSERT_TRUE(put_setting_text(guard->connection(), "device_id", "42"));
  auto bad = load_device_id(guard->connection());
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().is<CoreError::Json>());
}

TEST(DeviceId, AnEmptyStoredIdCountsAsMissing) {
  cv::testing::TempDir dir;
  auto db = Database::open(dir / "ids.db", {});
  ASSERT_TRUE(db) << db.error().text();
  auto guard = lock_connection(*db);
  // The stored text is two quote characters, an empty JSON string: the row exists, but the id in
  // it is empty.
  ASSERT_TRUE(put_setting_text(guard->connection(), "device_id", R"("")"));
  testing::LogCapture log;
  auto made = load_device_id(guard->connection());
  ASSERT_TRUE(made) << made.error().text();
  EXPECT_EQ(made->size(), 36u);
  EXPECT_EQ(*get_setting_text(guard->connection(), "device_id"), "\"" + *made + "\"");
  EXPECT_EQ(log.lines, std::vector<std::string>{
                           "WARN cv_core::ids stored device id was empty; made a new one device_id=" + *made});
  // From then on the new id is read back, with nothing logged.
  EXPECT_EQ(*load_device_id(guard->connection()), *made);
  EXPECT_EQ(log.lines.size(), 1u);
}

}  // namespace
}  // namespace cv::core
