/*
 * Runs log compaction and picture collection directly against an in-memory store, with one device
 * whose clock, settings and thresholds the tests set by hand. Both jobs decide from object keys,
 * upload times and the device's own database, so most stored objects are empty. The tests then
 * compare which objects are left, which settings were written and, where it matters, which
 * requests were made at all.
 */
#include "cv/sync/compaction.hpp"

#include <gtest/gtest.h>

#include "cv/sync/keys.hpp"
#include "cv/sync/state.hpp"
#include "cv/testing/log_capture.hpp"
#include "engine_device.hpp"
#include "memory_store.hpp"

namespace cv::sync {
namespace {

using testing::EngineDevice;
using testing::kDay;
using testing::MemoryStore;

std::string log_of(std::string_view device, std::uint64_t seq) { return log_key("v1/", device, seq); }

// The device is built from the store and the key, so it has to be declared after them.
class CompactionTest : public ::testing::Test {
 protected:
  MemoryStore store;
  Key key = Key::random();
  EngineDevice a{"a", store, key};

  // Superseded has to be ruled out before the bool is read, since std::get throws when the variant
  // holds the other type.
  std::string compact() {
    auto r = compact_log(a.context(), *a.db, a.clock);
    if (!r) return r.error().text();
    if (std::holds_alternative<Superseded>(*r)) return "superseded";
    return std::get<bool>(*r) ? "snapshot" : "none";
  }
  std::string collect() {
    auto r = collect_picture_garbage(a.context(), *a.db);
    if (!r) return r.error().text();
    return std::holds_alternative<Superseded>(*r) ? "superseded" : "ok";
  }
  // Log objects of B numbered 1 to n, uploaded at `uploaded`.
  void fill_log(std::uint64_t n, std::int64_t uploaded) {
    for (std::uint64_t i = 1; i <= n; ++i) store.objects[log_of("b", i)] = {{}, uploaded};
  }
};

// The time gate is checked before the store is asked for anything, and it opens at exactly six
// hours. A listing that finds too few objects still stamps the gate, so the clock must move
// another six hours before the 500th object can count. The objects are very old, yet none is
// deleted, because the device has no cursors that cover them.
TEST_F(CompactionTest, TheGateAndTheThreshold) {
  fill_log(499, 1);
  a.put_setting("sync.last_compaction", std::to_string(a.now() - 5 * 3'600'000));
  EXPECT_EQ(compact(), "none");
  EXPECT_EQ(store.requests, std::vector<std::string>{}) << "5 hours ago: no request";

  a.advance(3'600'000);
  EXPECT_EQ(compact(), "none");
  EXPECT_EQ(store.requests, (std::vector<std::string>{"list v1/log/"})) << "6 hours ago: 499 objects";
  EXPECT_EQ(a.setting("sync.last_compaction"), std::to_string(a.now()));
  EXPECT_EQ(store.keys("v1/snapshots/"), std::vector<std::string>{});

  store.objects[log_of("c", 1)] = {{}, 1};
  a.advance(6 * 3'600'000);
  cv::testing::LogCapture log;
  EXPECT_EQ(compact(), "snapshot") << "500 objects of all devices together";
  const auto snapshots = store.keys("v1/snapshots/");
  ASSERT_EQ(snapshots.size(), 1u);
  EXPECT_EQ(a.setting("sync.snapshot"), "\"" + snapshots[0] + "\"");
  EXPECT_EQ(log.lines, (std::vector<std::string>{"INFO cv_sync::engine compacted sync log snapshot=" + snapshots[0] +
                                                 " deleted=0"}));
}

TEST_F(CompactionTest, DeletesOnlyCoveredObjectsPastTheAge) {
  const std::int64_t now = a.now();
  struct Case {
    const char* name;
    std::string key;
    std::int64_t uploaded;
    bool deleted;
  };
  // A log object goes only if its key parses, its number is at or below its device's cursor, its
  // upload time is positive and it is more than 30 days old. With b's cursor at 3, numbers 1 and 3
  // go, 2 is too young at 29 days, and 4 is not covered. Zero and negative times count as unknown,
  // not as very old.
  const Case cases[] = {
      {"covered, uploaded 31 days ago", log_of("b", 1), now - 31 * kDay, true},
      {"the cursor itself, 31 days ago", log_of("b", 3), now - 31 * kDay, true},
      {"covered, uploaded 29 days ago", log_of("b", 2), now - 29 * kDay, false},
      {"covered, no upload time", log_of("c", 1), 0, false},
      {"covered, a negative upload time", log_of("c", 2), -1, false},
      {"after its device's cursor", log_of("b", 4), now - 31 * kDay, false},
      {"a device without a cursor", log_of("d", 1), now - 31 * kDay, false},
      {"not a log key", "v1/log/b/notes.txt", now - 31 * kDay, false},
  };
  for (const auto& c : cases) store.objects[c.key] = {{}, c.uploaded};
  const std::string old_snapshot = snapshot_key("v1/", "1760000000000-000000-b");
  const std::string young_snapshot = snapshot_key("v1/", "1765000000000-000000-c");
  store.objects[old_snapshot] = {{}, now - 31 * kDay};
  store.objects[young_snapshot] = {{}, now - 29 * kDay};
  // Cursors are stored as whole log keys, not as bare numbers.
  a.put_setting("sync.cursors", R"({"b":")" + log_of("b", 3) + R"(","c":")" + log_of("c", 2) + R"("})");
  // All eight objects under v1/log/ are needed to reach this, so notes.txt counts towards the
  // threshold although it can never be deleted as a log object.
  a.log_threshold = 8;
  store.upload_time = now - 40 * kDay;  // the new snapshot looks old, and still stays

  cv::testing::LogCapture log;
  EXPECT_EQ(compact(), "snapshot");
  for (const auto& c : cases) EXPECT_EQ(!store.objects.contains(c.key), c.deleted) << c.name;
  const auto snapshots = store.keys("v1/snapshots/");
  ASSERT_EQ(snapshots.size(), 2u);
  EXPECT_EQ(snapshots[0], young_snapshot) << "an old snapshot of another device goes";
  EXPECT_TRUE(snapshots[1].ends_with("-a.bin")) << snapshots[1];
  // The count covers log objects only: the old snapshot was removed too, but the number stays at
  // 2.
  EXPECT_EQ(log.lines.at(0), "INFO cv_sync::engine compacted sync log snapshot=" + snapshots[1] + " deleted=2");

  // The snapshot carries the cursors it was made with. A joining device relies on them to know
  // which log objects it may skip.
  const auto opened = open_object(key, snapshots[1], store.objects.at(snapshots[1]).bytes);
  ASSERT_TRUE(opened);
  EXPECT_EQ(json::from_json<Snapshot>(as_text(*opened)).value().cursors,
            (CursorMap{{"b", log_of("b", 3)}, {"c", log_of("c", 2)}}));
}

// Log objects may go only once a snapshot that replaces them is stored. Here all 500 are old and
// covered, but the snapshot's key is occupied, so compaction stops before deleting or recording
// anything.
TEST_F(CompactionTest, ATakenSnapshotKeyDeletesNothing) {
  fill_log(500, 1);
  a.put_setting("sync.cursors", R"({"b":")" + log_of("b", 500) + R"("})");
  // The clock's next value, taken by another object already.
  core::HybridClock twin("a", [&] { return a.now(); });
  const std::string taken = snapshot_key("v1/", twin.now().text());
  store.objects[taken] = {{}, 1};
  EXPECT_EQ(compact(), "none");
  EXPECT_EQ(store.keys("v1/log/").size(), 500u);
  EXPECT_EQ(a.setting("sync.snapshot"), std::nullopt);
}

// Only a picture that no note refers to and that is more than 30 days old is removed. The young
// one is 10 days old at first and 31 after the clock moves 21 days, so it falls to the second
// collection, leaving 2 of the 3.
TEST_F(CompactionTest, PictureCollection) {
  const auto live = testing::picture_of(10);
  const auto tombstoned = testing::picture_of(20);
  const auto young = testing::picture_of(30);
  const auto old = testing::picture_of(40);
  a.create("live", testing::body_with(live));
  a.remove(a.create("gone", testing::body_with(tombstoned)));
  const std::int64_t now = a.now();
  for (const auto& p : {live, tombstoned, old}) store.objects[picture_key("v1/", p.id)] = {{}, now - 31 * kDay};
  store.objects[picture_key("v1/", young.id)] = {{}, now - 10 * kDay};

  a.with_pictures = false;
  EXPECT_EQ(collect(), "ok");
  // This pass must not stamp the gate either, since the next one collects at the same moment.
  EXPECT_EQ(store.requests, std::vector<std::string>{}) << "without a pictures folder nothing happens";

  a.with_pictures = true;
  EXPECT_EQ(collect(), "ok");
  EXPECT_EQ(store.keys("v1/blobs/").size(), 3u);
  EXPECT_FALSE(store.objects.contains(picture_key("v1/", old.id)));
  EXPECT_TRUE(store.objects.contains(picture_key("v1/", tombstoned.id))) << "a deleted note still refers to it";
  EXPECT_EQ(a.setting("sync.last_picture_gc"), std::to_string(now));

  a.advance(21 * kDay);
  EXPECT_EQ(collect(), "ok");
  EXPECT_FALSE(store.objects.contains(picture_key("v1/", young.id))) << "past 30 days at the next open gate";
  EXPECT_EQ(store.keys("v1/blobs/").size(), 2u);
}

// A device whose generation has moved on must not even stamp the gates, as the settings no longer
// belong to this run.
TEST_F(CompactionTest, ASupersededGateWritesNothing) {
  a.generation = 1;
  EXPECT_EQ(compact(), "superseded");
  EXPECT_EQ(collect(), "superseded");
  EXPECT_EQ(a.engine_settings(), std::vector<std::string>{});
}

}  // namespace
}  // namespace cv::sync
