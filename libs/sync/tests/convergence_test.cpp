// Two devices on one account of the service stand-in, over HTTP: they
// converge through ordinary runs, through failures, and after a service that
// misbehaved on purpose has its objects restored.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "cv/sync/client.hpp"
#include "cv/sync/codes.hpp"
#include "cv/sync/compaction.hpp"
#include "cv/sync/setup.hpp"
#include "cv/sync/state.hpp"
#include "cv/testing/log_capture.hpp"
#include "cv/testing/sync_service_stand_in.hpp"
#include "engine_device.hpp"

namespace cv::sync {
namespace {

using cv::testing::SyncServiceStandIn;
using testing::EngineDevice;
using testing::kDay;
using testing::report;
using testing::text;
using Answer = SyncServiceStandIn::Answer;

// The least memory and a single iteration keep key derivation quick, as every test sets up and
// unlocks an account.
const KdfParams kCheap{8, 1, 1};
constexpr std::string_view kPassphrase = "correct horse battery";

// Keeps only the engine's own lines, so that log output from elsewhere cannot upset the exact
// comparisons.
std::vector<std::string> engine_lines(const cv::testing::LogCapture& log) {
  std::vector<std::string> out;
  for (const auto& l : log.lines)
    if (l.find(" cv_sync::engine ") != std::string::npos) out.push_back(l);
  return out;
}

// The order of the members is the order of setup: the service must run before an account can be
// created on it, and client_a must have written the keyring before B can unlock it. A gets the
// data key straight from the setup, while B obtains it through the passphrase, so the tests that
// sync both also show that the two keys agree.
class Convergence : public ::testing::Test {
 protected:
  SyncServiceStandIn service;
  Account account = create_account(service.base_url()).value();
  SyncClient client_a{service.base_url(), account};
  SyncClient client_b{service.base_url(), account};
  AccountKeys keys = setup_sync(client_a, "v1/", kPassphrase, kCheap).value();
  EngineDevice a{"a", client_a, keys.data_key};
  EngineDevice b{"b", client_b, unlock_sync(client_b, "v1/", kPassphrase).value()};

  // Returns the word "absent" for a missing object, so callers can compare without unpacking an
  // optional.
  std::string stored(std::string_view key) { return service.stored(account.account, key).value_or("absent"); }
  std::vector<std::string> keys_under(std::string_view prefix = "v1/") { return service.keys(account.account, prefix); }
  // Both devices run until neither has anything left; then they hold the same notes.
  void settle() {
    // One round is not enough: B's changes leave only after A has already run, so A sees them in
    // the second round, and B then picks up whatever A sent in return.
    for (int i = 0; i < 2; ++i) {
      a.sync();
      b.sync();
    }
    EXPECT_EQ(a.contents(), b.contents());
  }
  // Forgets the sync state but keeps the notes, as for a device that joins the account afresh.
  void reset(EngineDevice& d) {
    d.with([](core::Connection& c) { EXPECT_TRUE(reset_sync_state(c)); });
  }
};

TEST_F(Convergence, EditsInTurnsAndAtOnce) {
  const auto note = a.create("shared", "one");
  // The first two numbers of a report are changes received and changes sent: A sends its note,
  // then B receives it.
  EXPECT_EQ(text(a.sync()), report(0, 1));
  EXPECT_EQ(text(b.sync()), report(1, 0));
  b.edit(note, "two");
  b.sync();
  a.sync();
  EXPECT_EQ(a.contents(), (std::vector<std::string>{note + " shared|two"}));

  // Both devices edit the same synced version before either runs, at different clock times. A
  // sends first, so B is the one to find the conflict, and A needs another run to fetch the
  // outcome.
  a.advance(10);
  b.advance(20);
  a.edit(note, "three from a");
  b.edit(note, "three from b");
  a.sync();
  const auto settled = b.sync();
  EXPECT_EQ(settled.conflicts, 1u);
  a.sync();
  EXPECT_EQ(a.contents(), b.contents()) << "the same rows, the conflict copy under the same id";
  const auto rows = a.rows();
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                          [](const std::string& r) { return r.find("|copy") != std::string::npos; }),
            1);
  settle();
}

TEST_F(Convergence, AfterCompactionADeviceThatJoinsAgainStaysVisible) {
  const auto note = a.create("n", "1");
  a.sync();
  for (int i = 2; i <= 3; ++i) {
    a.edit(note, std::to_string(i));
    a.sync();
  }
  b.sync();
  // Compaction spares log objects younger than 30 days, so A's three batches are made 31 days old.
  for (const auto& key : keys_under("v1/log/a/"))
    service.set_uploaded(account.account, key, testing::kStart - 31 * kDay);
  b.log_threshold = 3;
  b.advance(7 * 3'600'000);  // past the gate its first run stamped
  // Without a change of its own to send, B would find the store's revision unchanged and end the
  // run before compaction.
  const auto from_b = b.create("b", "opens the revision gate");
  EXPECT_TRUE(b.sync().compacted);
  EXPECT_EQ(keys_under("v1/log/"), (std::vector<std::string>{log_key("v1/", "b", 1)})) << "B compacted A's log away";

  reset(a);  // A joins the account again
  a.sync();
  // The snapshot covers A's batches 1 to 3, so A continues at 4. A new batch numbered 1 would lie
  // below the cursor B already holds for A, and B would pass over it without a word.
  EXPECT_EQ(keys_under("v1/log/a/"), (std::vector<std::string>{log_key("v1/", "a", 4)}))
      << "numbered above what the snapshot covers, not from 1";
  a.edit(note, "after joining again");
  a.sync();
  b.sync();
  EXPECT_EQ(b.contents(),
            (std::vector<std::string>{note + " n|after joining again", from_b + " b|opens the revision gate"}));
  settle();
}

// A run stores its batch first and its device record afterwards. If the second step fails, the
// notes already count as sent, so the next run has nothing to push and must still write the
// record, or other devices would not learn of the log.
TEST_F(Convergence, AFailedDeviceRecordHealsOnTheNextRun) {
  const auto note = a.create("n", "from a");
  service.answer_next("PUT", "v1/devices/a.bin", Answer::with_status(503));
  EXPECT_EQ(a.failure(), "network error: HTTP 503");
  EXPECT_EQ(a.setting("sync.seq"), "1");
  EXPECT_EQ(a.rows(), (std::vector<std::string>{note + " n|from a"})) << "pushed, not dirty";
  b.sync();
  EXPECT_EQ(b.rows(), std::vector<std::string>{}) << "without A's record B does not know A's log";

  EXPECT_EQ(text(a.sync()), report(0, 0));
  EXPECT_NE(stored("v1/devices/a.bin"), "absent");
  EXPECT_EQ(text(b.sync()), report(1, 0));
  settle();
}

TEST_F(Convergence, PicturesBothWays) {
  const auto from_a = testing::picture_of(50);
  const auto from_b = testing::picture_of(60);
  ASSERT_TRUE(notes::store_picture(a.pictures(), from_a));
  ASSERT_TRUE(notes::store_picture(b.pictures(), from_b));
  a.create("a", testing::body_with(from_a));
  b.create("b", testing::body_with(from_b));

  // The last two numbers of a report are pictures downloaded and pictures uploaded. B's run does
  // both, and A needs a second run to fetch what B sent.
  EXPECT_EQ(text(a.sync()), report(0, 1, 0, false, 0, 1));
  EXPECT_EQ(text(b.sync()), report(1, 1, 0, false, 1, 1));
  EXPECT_EQ(text(a.sync()), report(1, 0, 0, false, 1, 0));
  for (auto* d : {&a, &b})
    for (const auto& p : {from_a, from_b}) EXPECT_TRUE(notes::picture_exists(d->pictures(), p.id)) << d->id;
  EXPECT_EQ(a.setting("sync.pictures_retry"), "false");
}

// The two failures are treated differently. A storage error such as a full account only warns: the
// note is sent all the same and a flag asks for a retry. A broken connection ends the run without
// setting the flag, but the batch applied before it is kept.
TEST_F(Convergence, PictureFailures) {
  const auto picture = testing::picture_of(70);
  ASSERT_TRUE(notes::store_picture(a.pictures(), picture));
  a.create("a", testing::body_with(picture));
  const std::string key = picture_key("v1/", picture.id);

  cv::testing::LogCapture log;
  service.answer_next("PUT", key, Answer::with_status(507, R"({"error":"account full"})"));
  EXPECT_EQ(text(a.sync()), report(0, 1));
  EXPECT_EQ(engine_lines(log), (std::vector<std::string>{"WARN cv_sync::engine picture not uploaded error=storage "
                                                         "error: account full hash=" +
                                                         picture.id}));
  EXPECT_EQ(a.setting("sync.pictures_retry"), "true");
  EXPECT_EQ(text(a.sync()), report(0, 0, 0, false, 0, 1)) << "the retry flag opens the revision gate";
  EXPECT_EQ(a.setting("sync.pictures_retry"), "false");

  service.answer_next("GET", key, Answer::cut());
  EXPECT_TRUE(b.failure().starts_with("network error: ")) << "a transport failure ends the run";
  EXPECT_EQ(b.setting("sync.pictures_retry"), std::nullopt);
  EXPECT_EQ(text(b.sync()), report(0, 0, 0, false, 1, 0)) << "the batch stayed applied; the picture comes now";
}

// What a service that misbehaves on purpose can do, and what is refused.
TEST_F(Convergence, AMaliciousServiceIsRefusedAndTheDevicesConvergeOnceRestored) {
  a.create("a", "first");
  a.sync();
  b.sync();
  const std::string a1 = log_key("v1/", "a", 1);
  const std::string a2 = log_key("v1/", "a", 2);
  std::string b_next;
  struct Case {
    const char* name;
    std::function<void()> tamper;
    std::function<void()> restore;
    EngineDevice* refusing;
    std::string refusal;
  };
  std::string original;
  // The cases build on each other: the first creates A's second batch, which the next one copies.
  // Every copy is an intact object sealed with the right key, so its refusal shows that an object
  // opens only under the key it was sealed for.
  const Case cases[] = {
      {"a flipped byte in a batch",
       [&] {
         a.create("a", "second");
         a.sync();
         original = stored(a2);
         std::string flipped = original;
         // Flips a single bit in the middle of the object, leaving its length as it was.
         flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 1);
         service.put_object(account.account, a2, flipped);
       },
       [&] { service.put_object(account.account, a2, original); }, &b,
       a2 + ": decryption failed (wrong key or tampered)"},
      {"A's batch copied to A's next free key",
       [&] { service.copy_object(account.account, a2, log_key("v1/", "a", 3)); },
       [&] { service.remove_object(account.account, log_key("v1/", "a", 3)); }, &b,
       log_key("v1/", "a", 3) + ": decryption failed (wrong key or tampered)"},
      {"A's batch copied to B's next free key", [&] { service.copy_object(account.account, a1, b_next); },
       [&] { service.remove_object(account.account, b_next); }, &a,
       "(B's next key): decryption failed (wrong key or tampered)"},
  };
  b.create("b", "first");
  b.sync();
  for (const auto& c : cases) {
    // B sends a new batch while settling, so its next free key has to be worked out again in each
    // round, before the tampering that uses it.
    b_next = log_key("v1/", "b", std::stoull(b.setting("sync.seq").value()) + 1);
    c.tamper();
    EngineDevice& d = *c.refusing;
    // Gives the device something to send, so that the unchanged object list means the run stopped
    // before pushing, not that it had nothing to push.
    d.create(d.id, std::string("dirty before: ") + c.name);
    const auto rows = d.rows();
    const auto settings = d.engine_settings();
    // Taken after the tampering, so any difference later comes from the device's own run.
    const auto objects = keys_under();
    std::string refusal = c.refusal;
    // The table was filled before b_next had a value, so its message carries a marker of 14
    // characters that is replaced here.
    if (refusal.starts_with("(B's next key)")) refusal.replace(0, 14, b_next);
    EXPECT_EQ(d.failure(), refusal) << c.name;
    EXPECT_EQ(d.rows(), rows) << c.name << ": notes and dirty marks stay";
    EXPECT_EQ(d.engine_settings(), settings) << c.name << ": cursors stay";
    EXPECT_EQ(keys_under(), objects) << c.name << ": nothing is sealed";
    c.restore();
    settle();
  }
  // One first note from each device, A's second one and a dirty note from each of the three cases:
  // 2 + 1 + 3 = 6.
  EXPECT_EQ(a.rows().size(), 6u);
}

// A batch the service leaves out, does not give or lists no more is waited
// for, never passed over: the cursor stays before it, nothing is compacted
// over the hole, and once the service gives it again every note reaches
// every device.
TEST_F(Convergence, ABatchTheServiceDoesNotGiveIsWaitedFor) {
  struct Case {
    const char* name;
    std::function<void(const std::string& first, const std::string& second)> withhold;
    std::function<void(const std::string& first, const std::string& second)> give_again;
  };
  std::string original;
  // In the last case neither batch is listed, yet B must still name the first as missing, so what
  // it expects cannot come from the listing alone. The single 404 needs no undoing, because it is
  // used up by one request.
  const Case cases[] = {
      {"the batch deleted",
       [&](const std::string& first, const std::string&) {
         original = stored(first);
         service.remove_object(account.account, first);
       },
       [&](const std::string& first, const std::string&) { service.put_object(account.account, first, original); }},
      {"one 404 for the batch",
       [&](const std::string& first, const std::string&) {
         service.answer_next("GET", first, Answer::with_status(404, R"({"error":"no such object"})"));
       },
       [](const std::string&, const std::string&) {}},
      {"a listing that leaves the batch out",
       [&](const std::string& first, const std::string&) { service.withhold_from_listings(account.account, first); },
       [&](const std::string& first, const std::string&) { service.list_again(account.account, first); }},
      {"a listing rolled back to before both batches",
       [&](const std::string& first, const std::string& second) {
         service.withhold_from_listings(account.account, first);
         service.withhold_from_listings(account.account, second);
       },
       [&](const std::string& first, const std::string& second) {
         service.list_again(account.account, first);
         service.list_again(account.account, second);
       }},
  };
  a.create("a", "before");
  settle();
  // With a threshold of 1 and the time gate open, compaction would be due in every round. That no
  // snapshot appears is therefore owed to the missing batch alone.
  b.log_threshold = 1;
  for (const auto& c : cases) {
    // The setting holds the last number A used, so the two batches sent next get the two numbers
    // after it.
    const std::uint64_t seq = std::stoull(a.setting("sync.seq").value());
    const std::string first = log_key("v1/", "a", seq + 1);
    const std::string second = log_key("v1/", "a", seq + 2);
    a.create("x", c.name);
    a.sync();
    a.create("y", c.name);
    a.sync();
    c.withhold(first, second);
    b.advance(7 * 3'600'000);  // compaction's gate is open
    const auto cursors = b.setting("sync.cursors");
    const auto snapshots = keys_under("v1/snapshots/");

    const auto waited = b.pass();
    EXPECT_EQ(waiting_text(waited.waiting),
              "changes from \"computer a\" are waiting: the service did not give " + first)
        << c.name;
    EXPECT_EQ(text(waited.report), report(0, 0)) << c.name << ": the second batch is not applied before the first";
    EXPECT_EQ(b.setting("sync.cursors"), cursors) << c.name;
    EXPECT_EQ(keys_under("v1/snapshots/"), snapshots) << c.name << ": no compaction over the hole";
    // Waiting must not count as a finished run, or an unchanged revision would let the next one
    // skip the pull. After the single 404 this second request succeeds; in the other cases the
    // batch is still withheld.
    EXPECT_EQ(b.failure(), c.name == std::string_view("one 404 for the batch")
                               ? "ok"
                               : "changes from \"computer a\" are waiting: the service did not give " + first)
        << c.name << ": the next run asks again, the store's revision unchanged";

    c.give_again(first, second);
    settle();
    EXPECT_EQ(b.contents(), a.contents()) << c.name;
  }
  const auto rows = b.rows();
  // The note from before the loop and two notes for each of the four cases, 9 in all.
  EXPECT_EQ(rows.size(), 1 + 2 * std::size(cases));
  EXPECT_EQ(b.contents(), a.contents());
}

TEST_F(Convergence, AnOldSnapshotUnderANewerKeyIsRefused) {
  a.create("a", "one");
  // A has never compacted, so its time gate is open and its first batch alone reaches the
  // threshold.
  a.log_threshold = 1;
  EXPECT_TRUE(a.sync().compacted);
  const auto snapshots = keys_under("v1/snapshots/");
  ASSERT_EQ(snapshots.size(), 1u);
  // This key sorts after any real one, so B, which joins by the newest snapshot, picks the copy.
  // It was sealed under its original key and does not open here, and B stops before saving any
  // state.
  const std::string newer = snapshot_key("v1/", "9999999999999-000000-a");
  service.copy_object(account.account, snapshots[0], newer);
  EXPECT_EQ(b.failure(), newer + ": decryption failed (wrong key or tampered)");
  EXPECT_EQ(b.engine_settings(), std::vector<std::string>{});
  service.remove_object(account.account, newer);
  settle();
}

// Unlocking cannot notice the swap, since the earlier keyring is genuine and takes the same
// passphrase, but it yields another data key. B is stopped when it fails to open A's first batch,
// which works only because a run pulls before it pushes.
TEST_F(Convergence, AKeyringRolledBackToAnEarlierAccount) {
  // The user's earlier account, with the same passphrase.
  const Account earlier = create_account(service.base_url()).value();
  SyncClient earlier_client{service.base_url(), earlier};
  ASSERT_TRUE(setup_sync(earlier_client, "v1/", kPassphrase, kCheap));
  a.create("a", "one");
  a.sync();
  const std::string current = stored("v1/keyring.json");
  service.put_object(account.account, "v1/keyring.json", service.stored(earlier.account, "v1/keyring.json").value());

  auto wrong = unlock_sync(client_b, "v1/", kPassphrase);
  ASSERT_TRUE(wrong) << "the earlier keyring opens with the passphrase";
  b.use_key(*wrong);
  const auto note = b.create("b", "new on b");
  const auto objects = keys_under();
  EXPECT_EQ(b.failure(), log_key("v1/", "a", 1) + ": decryption failed (wrong key or tampered)");
  EXPECT_EQ(keys_under(), objects) << "nothing sealed under the wrong key";
  EXPECT_EQ(b.rows(), (std::vector<std::string>{note + " b|new on b|dirty"}));

  service.put_object(account.account, "v1/keyring.json", current);
  // Once the right keyring is back, B unlocks again and its note, still dirty, is sent normally.
  b.use_key(unlock_sync(client_b, "v1/", kPassphrase).value());
  settle();
}

TEST_F(Convergence, KdfCostsBeyondTheCapsAreRefusedAndTheRecoveryKeyStillUnlocks) {
  const Keyring keyring = read_keyring(client_a, "v1/").value().value();
  struct Case {
    const char* name;
    KdfParams kdf;
    std::string refusal;
  };
  // The costs come from the service, so they are checked against limits before any derivation is
  // tried: 4194304 KiB would be 4 GiB of memory, and 4294967295 is the largest 32-bit count.
  const Case cases[] = {
      {"memoryKib 4194304", {4194304, 1, 1}, "kdf params: memory cost is too large"},
      {"iterations 4294967295", {8, 4294967295u, 1}, "kdf params: time cost is too large"},
  };
  for (const auto& c : cases) {
    Keyring costly = keyring;
    costly.kdf = c.kdf;
    service.put_object(account.account, "v1/keyring.json", json::to_json_pretty(costly));
    auto by_passphrase = unlock_sync(client_b, "v1/", kPassphrase);
    EXPECT_EQ(by_passphrase ? "unlocked" : by_passphrase.error().text(), c.refusal) << c.name;
    // The same call takes either secret. The recovery key is not run through the costly
    // derivation, so the keyring's altered costs do not stand in its way.
    auto by_recovery = unlock_sync(client_b, "v1/", format_recovery_key(keys.recovery_key));
    ASSERT_TRUE(by_recovery) << c.name;
    EXPECT_TRUE(*by_recovery == keys.data_key) << c.name;
  }
}

TEST_F(Convergence, AnOversizedPictureOnlyWarns) {
  const auto picture = testing::picture_of(80);
  ASSERT_TRUE(notes::store_picture(a.pictures(), picture));
  a.create("a", testing::body_with(picture));
  a.sync();
  const std::string key = picture_key("v1/", picture.id);
  const std::string real = stored(key);
  // 8 MiB and 45 bytes make 8388653, just one byte over the limit of 8388652 named in the warning.
  service.put_object(account.account, key, std::string(8 * 1024 * 1024 + 45, 'x'));

  cv::testing::LogCapture log;
  // The note is applied even though its picture is refused, and the retry flag makes the next run
  // fetch the picture although no note has changed.
  EXPECT_EQ(text(b.sync()), report(1, 0));
  EXPECT_EQ(engine_lines(log),
            (std::vector<std::string>{"WARN cv_sync::engine picture not downloaded error=storage "
                                      "error: GET " +
                                      key + ": object larger than 8388652 bytes hash=" + picture.id}));
  EXPECT_EQ(b.setting("sync.pictures_retry"), "true");

  service.put_object(account.account, key, real);
  EXPECT_EQ(text(b.sync()), report(0, 0, 0, false, 1, 0));
  EXPECT_TRUE(notes::picture_exists(b.pictures(), picture.id));
}

}  // namespace
}  // namespace cv::sync
