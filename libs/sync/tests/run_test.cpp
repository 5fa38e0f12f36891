/*
 * Runs the whole sync engine of one device against an in-memory store and checks what a run leaves
 * behind. Device b, or objects placed by hand, supplies the remote side; device a then syncs, and
 * the tests look at its report, settings and rows, the requests the store logged and the engine's
 * log lines. The store's before hook changes the store or the device in the middle of a run, which
 * is how races are played out on one thread. Cursors are the keys of the last batches taken, so
 * the expected settings are built with the same key functions as the objects.
 */
#include "cv/sync/run.hpp"

#include <gtest/gtest.h>

#include "cv/sync/state.hpp"
#include "cv/testing/log_capture.hpp"
#include "engine_device.hpp"
#include "memory_store.hpp"

namespace cv::sync {
namespace {

using testing::EngineDevice;
using testing::MemoryStore;
using testing::put_sealed;
using testing::report;
using testing::text;

std::string own_log(std::uint64_t seq) { return log_key("v1/", "a", seq); }
std::string b_log(std::uint64_t seq) { return log_key("v1/", "b", seq); }

// The engine's own lines among the captured ones.
std::vector<std::string> engine_lines(const cv::testing::LogCapture& log) {
  std::vector<std::string> out;
  // Whole vectors of lines are compared, so lines logged by other parts have to be dropped first.
  for (const auto& l : log.lines)
    if (l.find(" cv_sync::engine ") != std::string::npos) out.push_back(l);
  return out;
}

// Both devices share one store and one key, which lets a open what b sealed. The store and the key
// are declared before the devices because members are initialised in that order and the devices
// are built from them.
class RunTest : public ::testing::Test {
 protected:
  MemoryStore store;
  Key key = Key::random();
  EngineDevice a{"a", store, key};
  EngineDevice b{"b", store, key};

  // B writes one batch per note.
  std::vector<std::string> b_writes(int batches) {
    // Syncing after each note keeps the notes in separate batches: with 3 notes on a fresh b, the
    // store holds b_log(1) to b_log(3).
    std::vector<std::string> ids;
    for (int i = 1; i <= batches; ++i) {
      ids.push_back(b.create("b" + std::to_string(i), "from b"));
      b.sync();
    }
    return ids;
  }
  std::vector<notes::NoteOp> ops_of(EngineDevice& d) {
    return d.with([](core::Connection& c) { return notes::all_note_ops(c).value(); });
  }
};

// A run first asks for the store's revision and stops there if it is unchanged and nothing is
// pending. The steps then open that gate in turn: by a missing pictures flag, by a dirty note and
// by a store that gives no revision.
TEST_F(RunTest, RevisionGate) {
  // This first run records the revision that the next one compares with.
  a.sync();
  store.requests.clear();
  EXPECT_EQ(text(a.sync()), report(0, 0));
  EXPECT_EQ(store.requests, (std::vector<std::string>{"revision -"})) << "an unchanged store and nothing pending";

  store.requests.clear();
  a.with([](core::Connection& c) { EXPECT_TRUE(core::delete_setting(c, "sync.pictures_checked")); });
  a.sync();
  EXPECT_GT(store.requests.size(), 1u) << "pictures never compared: a full run";
  EXPECT_EQ(a.setting("sync.pictures_checked"), "true");

  // The same missing flag as above, but now the run must stop after its single revision request.
  a.with_pictures = false;
  a.with([](core::Connection& c) { EXPECT_TRUE(core::delete_setting(c, "sync.pictures_checked")); });
  store.requests.clear();
  a.sync();
  EXPECT_EQ(store.requests.size(), 1u) << "without a pictures folder the flag does not count";

  a.create("t", "dirty");
  store.requests.clear();
  EXPECT_EQ(text(a.sync()), report(0, 1));
  EXPECT_GT(store.requests.size(), 1u);

  store.keeps_revision = false;
  store.requests.clear();
  a.sync();
  EXPECT_GT(store.requests.size(), 1u) << "a store without revisions: every run is full";
}

// Batches 1 and 2 are erased, so their notes can only come from a snapshot. The last snapshot has
// its cursor for b at batch 2, which leaves batch 3 to be read from the log: two ops plus one make
// the reported 3.
TEST_F(RunTest, OfThreeSnapshotsOnlyTheLastIsApplied) {
  b_writes(3);
  // The snapshots below need the first two ops to be the notes of the erased batches, or the final
  // comparison of contents fails.
  const auto all = ops_of(b);
  const std::string s1 = snapshot_key("v1/", "1765800000001-000000-b");
  const std::string s2 = snapshot_key("v1/", "1765800000002-000000-b");
  const std::string s3 = snapshot_key("v1/", "1765800000003-000000-b");
  put_sealed(store, key, s1, Snapshot{"b", {{"b", b_log(1)}}, {all[0]}});
  put_sealed(store, key, s2, Snapshot{"b", {{"b", b_log(2)}}, {all[0], all[1]}});
  put_sealed(store, key, s3, Snapshot{"b", {{"b", b_log(2)}}, {all[0], all[1]}});
  store.objects.erase(b_log(1));
  store.objects.erase(b_log(2));

  cv::testing::LogCapture log;
  store.requests.clear();
  EXPECT_EQ(text(a.sync()), report(3, 0)) << "two from the snapshot, then batch 3";
  // One request in total and one for the last key together show that the two older snapshots were
  // not fetched.
  EXPECT_EQ(store.count("get v1/snapshots/"), 1u);
  EXPECT_EQ(store.count("get " + s3), 1u);
  EXPECT_EQ(a.setting("sync.snapshot"), "\"" + s3 + "\"");
  EXPECT_EQ(a.setting("sync.cursors"), R"({"b":")" + b_log(3) + R"("})");
  EXPECT_EQ(a.contents(), b.contents());
  EXPECT_EQ(engine_lines(log),
            (std::vector<std::string>{"INFO cv_sync::engine applied snapshot snapshot=" + s3 + " ops=2"}));

  store.requests.clear();
  store.objects.erase(b_log(3));
  // An empty batch gives the second run something new after b's cursor without changing any note.
  put_sealed(store, key, b_log(4), Batch{"b", 4, {}});
  a.sync();
  EXPECT_EQ(store.count("list v1/snapshots/ after " + s3), 1u) << "the next run lists only later snapshots";
}

// Cursors are merged device by device and the greater key wins. For b, 5 is kept over the
// snapshot's 3, while c, unknown until now, is taken over with 1. Taking the smaller one would
// have batches read again that were already passed.
TEST_F(RunTest, ASmallerSnapshotCursorLoses) {
  a.put_setting("sync.cursors", R"({"b":")" + b_log(5) + R"("})");
  put_sealed(store, key, snapshot_key("v1/", "1765800000001-000000-c"),
             Snapshot{"c", {{"b", b_log(3)}, {"c", log_key("v1/", "c", 1)}}, {}});
  a.sync();
  EXPECT_EQ(a.setting("sync.cursors"), R"({"b":")" + b_log(5) + R"(","c":")" + log_key("v1/", "c", 1) + R"("})");
}

// A batch is applied as a whole or not at all, and its cursor moves only with it. Batch 2 holds a
// good op followed by one with a broken clock, so the run stops there with the cursor at batch 1,
// and the valid batch 3 is not reached.
TEST_F(RunTest, AFailedBatchRollsBackAndItsCursorStays) {
  const auto ids = b_writes(1);
  auto op = ops_of(b).at(0);
  auto later = op;
  later.id = "0190a5e2-7c3b-7000-8000-00000000000f";
  later.hlc = "not a clock";
  put_sealed(store, key, b_log(2), Batch{"b", 2, {op, later}});
  put_sealed(store, key, b_log(3), Batch{"b", 3, {}});

  EXPECT_EQ(a.failure(), "invalid HLC: not a clock");
  EXPECT_EQ(a.setting("sync.cursors"), R"({"b":")" + b_log(1) + R"("})");
  EXPECT_EQ(a.contents(), b.contents()) << "batch 1 stays applied, nothing of batch 2";

  // Flipping one bit of the sealed bytes makes the batch fail at decryption, before its ops are
  // read. The error then names the key, and the cursor still does not move.
  store.objects[b_log(2)].bytes.back() ^= std::byte{1};
  EXPECT_EQ(a.failure(), b_log(2) + ": decryption failed (wrong key or tampered)");
  EXPECT_EQ(a.setting("sync.cursors"), R"({"b":")" + b_log(1) + R"("})");
}

TEST_F(RunTest, AnEntryGoneBeforeItsGetIsWaitedFor) {
  b_writes(3);
  const auto gone = store.objects.at(b_log(2));
  // The hook runs after the listing has named batch 2 and just before its get is served, so the
  // engine gets no object for a key it was told about.
  store.before = [&](const std::string& line) {
    if (line == "get " + b_log(2)) store.objects.erase(b_log(2));
  };
  EXPECT_EQ(a.failure(), "changes from \"computer b\" are waiting: the service did not give " + b_log(2));
  EXPECT_EQ(a.setting("sync.cursors"), R"({"b":")" + b_log(1) + R"("})") << "batch 3 is not applied before 2";
  EXPECT_EQ(a.rows().size(), 1u);
  // Were the hook left in place, it would erase the restored batch again on the next get.
  store.before = {};
  store.objects[b_log(2)] = gone;
  EXPECT_EQ(text(a.sync()), report(2, 0));
  EXPECT_EQ(a.setting("sync.cursors"), R"({"b":")" + b_log(3) + R"("})");
  EXPECT_EQ(a.rows().size(), 3u);
}

// Batch 1 is listed although the cursor is at batch 3. The engine has to compare each listed key
// with the cursor itself: it warns, fetches nothing and keeps the cursor.
TEST_F(RunTest, AListingThatWentBackwardsNeverMovesTheCursorBack) {
  b_writes(3);
  EXPECT_EQ(text(a.sync()), report(3, 0));
  // The service went back to an older state: batches 2 and 3 are gone, and it lists batch 1
  // again although asked for what follows batch 3.
  store.objects.erase(b_log(2));
  store.objects.erase(b_log(3));
  store.lists_from_the_start = true;
  store.keeps_revision = false;  // no revision to stop the run at its gate
  store.requests.clear();
  cv::testing::LogCapture log;
  EXPECT_EQ(text(a.sync()), report(0, 0));
  EXPECT_EQ(a.setting("sync.cursors"), R"({"b":")" + b_log(3) + R"("})");
  EXPECT_EQ(store.count("get " + b_log(1)), 0u);
  EXPECT_EQ(engine_lines(log), (std::vector<std::string>{"WARN cv_sync::engine passed over a listed batch that is not "
                                                         "after the cursor key=" +
                                                         b_log(1) + " cursor=" + b_log(3)}));
}

// With sync.seq at 6 the device tries number 7, finds the key taken and looks through its own log.
// The highest number there is 41, so the batch goes to 42, and both the setting and the own cursor
// follow.
TEST_F(RunTest, ATakenKeyMovesPastTheOwnLog) {
  for (std::uint64_t n = 1; n <= 41; ++n) store.objects[own_log(n)] = {};
  a.put_setting("sync.seq", "6");
  // The objects above are empty and are no readable batches. With the cursor at 41, a listing that
  // starts after it names none of them.
  a.put_setting("sync.cursors", R"({"a":")" + own_log(41) + R"("})");
  const auto id = a.create("t", "up");
  cv::testing::LogCapture log;
  EXPECT_EQ(text(a.sync()), report(0, 1));
  EXPECT_EQ(engine_lines(log),
            (std::vector<std::string>{"WARN cv_sync::engine log sequence was behind the bucket seq=7 next=42"}));
  EXPECT_EQ(a.setting("sync.seq"), "42");
  EXPECT_EQ(a.setting("sync.cursors"), R"({"a":")" + own_log(42) + R"("})");
  EXPECT_EQ(a.rows(), (std::vector<std::string>{id + " t|up"}));
  const auto batch = open_object(key, own_log(42), store.objects.at(own_log(42)).bytes);
  ASSERT_TRUE(batch);
  // The number inside the batch must match its key, so the content has to be made anew for 42 and
  // not stored as it was prepared for 7.
  EXPECT_EQ(json::from_json<Batch>(as_text(*batch)).value().seq, 42u);
}

TEST_F(RunTest, ATakenKeyThatIsNotListedEndsTheRun) {
  store.objects[own_log(7)] = {};
  a.put_setting("sync.seq", "6");
  a.put_setting("sync.cursors", R"({"a":")" + own_log(7) + R"("})");
  store.before = [&](const std::string& line) {
    // Matches only a listing from the start, since one that resumes after a cursor has " after"
    // and a key in its line. The object thus exists when the put is tried and is gone when the own
    // log is listed.
    if (line == "list v1/log/a/") store.objects.erase(own_log(7));
  };
  const auto id = a.create("t", "up");
  EXPECT_EQ(a.failure(), "storage error: " + own_log(7) + " exists but is not listed");
  // Nothing was uploaded, so the number is not used up and the note stays dirty for a later run.
  EXPECT_EQ(a.setting("sync.seq"), "6");
  EXPECT_EQ(a.rows(), (std::vector<std::string>{id + " t|up|dirty"}));
}

// Without the setting, the next number is one above the greater of the own cursor and the device
// record's last number, or 1 if there is neither. Cursor 41 with record 30 gives 42, and cursor 10
// with record 60 gives 61. A record that cannot be read ends the run, because a number guessed too
// low could meet batches already written.
TEST_F(RunTest, WithoutSyncSeqTheBatchGoesAboveWhatThisDeviceWrote) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> own_cursor;
    std::optional<std::string> record;  // the device record's JSON
    std::string outcome;                // the key stored, or the failure
  };
  const auto record = [](std::uint64_t last) { return json::to_json(DeviceRecord{"a", "computer a", last, 1}); };
  const Case cases[] = {
      {"nothing written before", {}, {}, own_log(1)},
      {"a cursor from a snapshot", 41, {}, own_log(42)},
      {"a device record only", {}, record(50), own_log(51)},
      {"the cursor beyond the record", 41, record(30), own_log(42)},
      {"the record beyond the cursor", 10, record(60), own_log(61)},
      {"a record that does not read", 10, "[]",
       "json error: invalid type: sequence, expected struct DeviceRecord at line 1 column 0"},
  };
  for (const auto& c : cases) {
    // Each case needs an empty store, as a batch left by an earlier case would change the next
    // number.
    MemoryStore fresh;
    EngineDevice device("a", fresh, key);
    if (c.own_cursor) device.put_setting("sync.cursors", R"({"a":")" + own_log(*c.own_cursor) + R"("})");
    if (c.record) {
      auto sealed = seal_object(key, device_record_key("v1/", "a"), as_bytes(*c.record));
      fresh.objects[device_record_key("v1/", "a")] = {*sealed, 1};
    }
    device.create("t", "up");
    // Only the number matters here: the batches the record names are not in this store.
    auto ran = device.run();
    const std::string failure = ran ? "ok" : ran.error().text();
    const auto logs = fresh.keys("v1/log/");
    // Any count of log objects other than one reads as "several", none included, and so fails the
    // comparison.
    EXPECT_EQ(failure == "ok" ? (logs.size() == 1 ? logs[0] : "several") : failure, c.outcome) << c.name;
    if (failure == "ok") {
      EXPECT_EQ(device.setting("sync.seq"), std::to_string(parse_log_key("v1/", logs.at(0))->seq)) << c.name;
    }
  }
}

// The edit lands when the batch with "first" is already built but not yet stored. Marking the note
// as pushed has to take into account what was sent, otherwise "second" would lose its dirty mark
// and not be uploaded.
TEST_F(RunTest, AnEditDuringTheUploadStaysDirty) {
  const auto id = a.create("t", "first");
  store.before = [&](const std::string& line) {
    if (line == "put_if_absent " + own_log(1)) a.edit(id, "second");
  };
  EXPECT_EQ(text(a.sync()), report(0, 1));
  store.before = nullptr;
  EXPECT_EQ(a.rows(), (std::vector<std::string>{id + " t|second|dirty"}));
  EXPECT_EQ(text(a.sync()), report(0, 1));
  // The second run uploads the edit as a batch of its own, number 2.
  const auto batch = open_object(key, own_log(2), store.objects.at(own_log(2)).bytes);
  ASSERT_TRUE(batch);
  EXPECT_EQ(json::from_json<Batch>(as_text(*batch)).value().ops.at(0).body, "second");
}

// A reset in the middle of a run raises the generation from 4 to 5. The run must notice this after
// its upload and end as superseded, without writing back the sequence, cursors or dirty marks it
// held from before the reset.
TEST_F(RunTest, AGenerationMovedMidRunLeavesTheSettingsAsTheResetLeftThem) {
  const auto id = a.create("t", "up");
  a.put_setting("sync.seq", "3");
  a.generation_at_start = 4;
  a.generation = 4;
  store.before = [&](const std::string& line) {
    // With sync.seq at 3 the upload goes to number 4, so the reset strikes at exactly that
    // request.
    if (line != "put_if_absent " + own_log(4)) return;
    a.with([](core::Connection& c) { EXPECT_TRUE(reset_sync_state(c)); });
    a.generation = 5;
  };
  EXPECT_EQ(a.failure(), "superseded");
  EXPECT_EQ(a.engine_settings(), std::vector<std::string>{});
  EXPECT_EQ(a.rows(), (std::vector<std::string>{id + " t|up|dirty"}));
  EXPECT_EQ(store.count("put v1/devices/"), 0u) << "no record after the reset";
}

}  // namespace
}  // namespace cv::sync
