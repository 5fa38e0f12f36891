/*
 * Checks how the sync engine's settings are kept as JSON text and what a reset does to them. Typed
 * setters and getters run on the connection that device.with hands out, engine_settings shows the
 * stored rows as key=value text, and put_setting plants raw text that the typed setters would not
 * write. The reset test first fills the settings and marks the notes as pushed, since its result
 * means something only when there is state to clear.
 */
#include "cv/sync/state.hpp"

#include <gtest/gtest.h>

#include "engine_device.hpp"
#include "memory_store.hpp"

namespace cv::sync {
namespace {

using testing::EngineDevice;
using testing::MemoryStore;

TEST(EngineSettings, WriteTheirTypesAsCompactJson) {
  MemoryStore store;
  EngineDevice device("a", store, Key::random());
  device.with([](core::Connection& c) {
    // The largest unsigned 64-bit value fits neither a signed 64-bit integer nor a double exactly,
    // so a detour through either would change the digits.
    EXPECT_TRUE(set_engine_setting(c, seq_setting, std::uint64_t{18446744073709551615u}));
    // Given with b before a, while the expected row has a first: the stored text does not depend
    // on the order of insertion.
    EXPECT_TRUE(set_engine_setting(c, cursors_setting, CursorMap{{"b", "v1/log/b/2.bin"}, {"a", "v1/log/a/1.bin"}}));
    EXPECT_TRUE(set_engine_setting(c, snapshot_setting, std::string("v1/snapshots/x.bin")));
    EXPECT_TRUE(set_engine_setting(c, revision_setting, std::string("r7")));
    EXPECT_TRUE(set_engine_setting(c, last_compaction_setting, std::int64_t{-5}));
    EXPECT_TRUE(set_engine_setting(c, last_picture_gc_setting, std::int64_t{1765800000000}));
    EXPECT_TRUE(set_engine_setting(c, pictures_checked_setting, true));
    EXPECT_TRUE(set_engine_setting(c, pictures_retry_setting, false));
  });
  // Rows come in key order, not in the order written above. Strings carry their JSON quotes, while
  // numbers and booleans stand bare.
  EXPECT_EQ(device.engine_settings(), (std::vector<std::string>{
                                          R"(sync.cursors={"a":"v1/log/a/1.bin","b":"v1/log/b/2.bin"})",
                                          "sync.last_compaction=-5",
                                          "sync.last_picture_gc=1765800000000",
                                          "sync.pictures_checked=true",
                                          "sync.pictures_retry=false",
                                          R"(sync.revision="r7")",
                                          "sync.seq=18446744073709551615",
                                          R"(sync.snapshot="v1/snapshots/x.bin")",
                                      }));
  device.with([](core::Connection& c) {
    EXPECT_EQ(get_engine_setting(c, seq_setting).value(), 18446744073709551615u);
    EXPECT_EQ(get_engine_setting(c, last_compaction_setting).value(), -5);
    EXPECT_EQ(load_cursors(c).value().at("b"), "v1/log/b/2.bin");
  });
}

TEST(EngineSettings, AbsentAndMistyped) {
  MemoryStore store;
  EngineDevice device("a", store, Key::random());
  device.with([](core::Connection& c) {
    // A missing row is a success that holds nullopt, not an error; for the cursors it becomes an
    // empty map.
    EXPECT_EQ(get_engine_setting(c, seq_setting).value(), std::nullopt);
    EXPECT_EQ(load_cursors(c).value(), CursorMap{});
  });
  // Both texts are valid JSON of the wrong type, so it is the conversion that has to fail, not the
  // parsing.
  device.put_setting("sync.seq", R"("7")");
  device.put_setting("sync.cursors", "[]");
  device.with([](core::Connection& c) {
    // Column 3 is the closing quote of the three-character text.
    EXPECT_EQ(get_engine_setting(c, seq_setting).error().text(),
              "json error: invalid type: string \"7\", expected u64 at line 1 column 3");
    EXPECT_TRUE(load_cursors(c).error().is<core::CoreError::Json>());
  });
}

TEST(ResetSyncState, ForgetsEveryEngineKeyAndMarksEveryNote) {
  MemoryStore store;
  EngineDevice device("a", store, Key::random());
  const auto kept = device.create("kept", "one");
  const auto gone = device.create("gone", "two");
  device.remove(gone);
  device.with([&](core::Connection& c) {
    // Marked as pushed first, so that the dirty flags expected at the end come from the reset and
    // are not left over from create and remove.
    auto ops = notes::all_note_ops(c).value();
    EXPECT_TRUE(notes::mark_pushed(c, ops));
  });
  // With sync.cursors below, these are the same eight keys that the first test writes.
  for (const auto* key : {"sync.seq", "sync.last_compaction", "sync.last_picture_gc"}) device.put_setting(key, "1");
  for (const auto* key : {"sync.pictures_checked", "sync.pictures_retry"}) device.put_setting(key, "true");
  for (const auto* key : {"sync.snapshot", "sync.revision"}) device.put_setting(key, R"("x")");
  device.put_setting("sync.cursors", "{}");
  // Shares the prefix but has to survive, so a reset that deleted everything under "sync." would
  // fail here.
  device.put_setting("sync.cloud", R"({"kept":true})");

  EXPECT_TRUE(device.with([](core::Connection& c) { return reset_sync_state(c); }));
  EXPECT_EQ(device.engine_settings(), (std::vector<std::string>{R"(sync.cloud={"kept":true})"}));
  // The deleted note still has its row and is marked dirty like the live one.
  EXPECT_EQ(device.rows(), (std::vector<std::string>{kept + " kept|one|dirty", gone + " gone|two|deleted|dirty"}));
}

}  // namespace
}  // namespace cv::sync
