/*
 * Covers setting up sync at a location, reading and unlocking its keyring, and resetting a
 * device's sync state. The table runs each case in three steps: prepare the store and device, make
 * one call whose result is turned into text, then compare the answer, the stored keyring, the
 * engine settings and the rows. Checking all four shows what a refused call left untouched as well
 * as what it answered. The last test follows one keyring from set-up to unlocking with either
 * secret.
 */
#include "cv/sync/setup.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "cv/sync/codes.hpp"
#include "cv/sync/keys.hpp"
#include "cv/sync/state.hpp"
#include "engine_device.hpp"
#include "memory_store.hpp"

namespace cv::sync {
namespace {

using testing::EngineDevice;
using testing::MemoryStore;

// Cheap costs, so that a test derives in microseconds.
const KdfParams kCheap{8, 1, 1};
const std::string kKeyringKey = "v1/keyring.json";

// Looks into the store's objects directly, so the check adds no line to the request log that a
// test may compare.
std::string stored_text(const MemoryStore& store, const std::string& key) {
  const auto it = store.objects.find(key);
  return it == store.objects.end() ? "none" : std::string(as_text(it->second.bytes));
}

template <class T>
std::string ok_or_error(const Result<T>& r) {
  return r ? "ok" : r.error().text();
}

TEST(SetUpAndState, EdgeCases) {
  struct Case {
    const char* name;
    std::function<void(MemoryStore&, EngineDevice&)> before;
    // Returns text for success and failure alike, which lets calls with different result types
    // share one table.
    std::function<std::string(MemoryStore&, EngineDevice&)> call;
    std::string answer;
    // The keyring object afterwards ("none", or its text), the engine
    // settings and the rows.
    std::string keyring;
    std::vector<std::string> settings;
    std::vector<std::string> rows;
  };
  // The inner lambda copies only the view, not the characters. That works because the callers pass
  // string literals, which live as long as the program.
  const auto setup = [](std::string_view passphrase) {
    return [passphrase](MemoryStore& store, EngineDevice&) {
      return ok_or_error(setup_sync(store, "v1/", passphrase, kCheap));
    };
  };
  // Here the text is captured as a string of its own, since the parameter is gone by the time the
  // case runs.
  const auto put_keyring = [](std::string text) {
    return [text](MemoryStore& store, EngineDevice&) {
      store.objects[kKeyringKey] = {Bytes(as_bytes(text).begin(), as_bytes(text).end()), 1};
    };
  };
  const auto nothing = [](MemoryStore&, EngineDevice&) {};
  // Refused set-ups leave the location as it was: no keyring, or the earlier one unchanged. A
  // reset marks even a pushed, deleted note as dirty, so that it is uploaded again. When sync.seq
  // holds a text, the run fails but the picture settings written earlier stay. After the last
  // reset both logs are listed without a start key although cursors had been set, and the revision
  // is "r0" because objects placed directly do not move the store's counter.
  const Case cases[] = {
      // clang-format off
      {"set-up with a passphrase of 7 characters", nothing, setup("1234567"),
       "passphrase must be at least 8 characters", "none", {}, {}},
      {"set-up where a keyring exists", put_keyring("the earlier keyring"), setup("12345678"),
       "sync is already set up at this location; unlock it with your passphrase instead", "the earlier keyring", {}, {}},
      {"a keyring that is not JSON", put_keyring("not json"),
       [](MemoryStore& store, EngineDevice&) { return ok_or_error(read_keyring(store, "v1/")); },
       "storage error: corrupt keyring.json: expected ident at line 1 column 2", "not json", {}, {}},
      {"unlocking a keyring that is not JSON", put_keyring("not json"),
       [](MemoryStore& store, EngineDevice&) { return ok_or_error(unlock_sync(store, "v1/", "12345678")); },
       "storage error: corrupt keyring.json: expected ident at line 1 column 2", "not json", {}, {}},
      {"unlocking an empty account", nothing,
       [](MemoryStore& store, EngineDevice&) { return ok_or_error(unlock_sync(store, "v1/", "12345678")); },
       "sync has not been set up at this location yet", "none", {}, {}},
      {"reading the keyring of an empty account", nothing,
       [](MemoryStore& store, EngineDevice&) {
         auto r = read_keyring(store, "v1/");
         return r ? (*r ? "a keyring" : "none") : r.error().text();
       },
       "none", "none", {}, {}},
      {"a reset on a database without engine keys",
       [](MemoryStore&, EngineDevice& d) {
         const auto id = d.create("t", "gone");
         d.remove(id);
         d.with([](core::Connection& c) { EXPECT_TRUE(notes::mark_pushed(c, notes::all_note_ops(c).value())); });
       },
       [](MemoryStore&, EngineDevice& d) { return ok_or_error(d.with([](core::Connection& c) { return reset_sync_state(c); })); },
       "ok", "none", {}, {"t|gone|deleted|dirty"}},
      {"sync.seq holding a text", [](MemoryStore&, EngineDevice& d) {
         d.create("t", "b");
         d.put_setting("sync.seq", R"("1")");
       },
       [](MemoryStore&, EngineDevice& d) { return d.failure(); },
       "json error: invalid type: string \"1\", expected u64 at line 1 column 3", "none",
       {R"(sync.pictures_checked=true)", R"(sync.pictures_retry=false)", R"(sync.seq="1")"}, {"t|b|dirty"}},
      {"after a reset, no cursors: every log is listed from its start",
       [](MemoryStore& store, EngineDevice& d) {
         store.objects["v1/devices/b.bin"] = {};
         d.put_setting("sync.cursors", R"({"a":"v1/log/a/00000000000000000003.bin","b":"v1/log/b/00000000000000000009.bin"})");
         d.with([](core::Connection& c) { EXPECT_TRUE(reset_sync_state(c)); });
       },
       [](MemoryStore& store, EngineDevice& d) {
         d.sync();
         std::string lists;
         for (const auto& r : store.requests)
           if (r.starts_with("list v1/log/") && r != "list v1/log/") lists += (lists.empty() ? "" : ", ") + r;
         return lists;
       },
       "list v1/log/b/, list v1/log/a/", "none",
       {"sync.last_compaction=1765800000000", "sync.last_picture_gc=1765800000000", "sync.pictures_checked=true",
        "sync.pictures_retry=false", R"(sync.revision="r0")"},
       {}},
      // clang-format on
  };
  for (const auto& c : cases) {
    // A new store, device and key for each case keep the settings and rows of one from reaching
    // the next.
    MemoryStore store;
    EngineDevice device("a", store, Key::random());
    c.before(store, device);
    EXPECT_EQ(c.call(store, device), c.answer) << c.name;
    EXPECT_EQ(stored_text(store, kKeyringKey), c.keyring) << c.name;
    EXPECT_EQ(device.engine_settings(), c.settings) << c.name;
    auto rows = device.rows();
    // A row starts with the note's id and a blank. The id is made at run time, so it is cut off:
    // "<id> t|b|dirty" becomes "t|b|dirty".
    for (auto& r : rows) r = r.substr(r.find(' ') + 1);
    EXPECT_EQ(rows, c.rows) << c.name;
  }
}

// The passphrase and the recovery key each open the same data key, and unlock_sync takes either
// one as text without being told which it is.
TEST(SetUp, BothSecretsUnlockTheDataKey) {
  MemoryStore store;
  auto keys = setup_sync(store, "v1/", "correct horse", kCheap);
  ASSERT_TRUE(keys) << keys.error().text();
  const std::string text = stored_text(store, kKeyringKey);
  // Unlike the compact records, the keyring is written with line breaks and indentation, starting
  // with its version.
  EXPECT_TRUE(text.starts_with("{\n  \"version\": 1,\n  \"kdf\": {\n    \"memoryKib\": 8,")) << text;
  // Set-up makes a single conditional put and no get before it. An existing keyring is thus
  // refused by the store itself, with no gap between looking and writing.
  EXPECT_EQ(store.requests, (std::vector<std::string>{"put_if_absent v1/keyring.json"}));

  EXPECT_TRUE(unlock_sync(store, "v1/", "correct horse").value() == keys->data_key);
  // The recovery key goes in as its formatted text, so this also checks that the format can be
  // read back.
  EXPECT_TRUE(unlock_sync(store, "v1/", format_recovery_key(keys->recovery_key)).value() == keys->data_key);
  EXPECT_EQ(ok_or_error(unlock_sync(store, "v1/", "wrong horse")), "wrong passphrase or recovery key");
  // The recovery key only unwraps the data key and must not be the same key.
  EXPECT_FALSE(keys->data_key == keys->recovery_key);
}

}  // namespace
}  // namespace cv::sync
