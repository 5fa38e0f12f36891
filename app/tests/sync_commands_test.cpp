// The sync commands as the pages call them, on devices with real database
// files, the fake credential store and the sync service stand-in: enable,
// join and unlock, the failures each answers with and what they leave, the
// disconnect, and the mended faults of switching accounts.
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <optional>
#include <thread>

#include "cv/base64.hpp"
#include "cv/imaging/encode.hpp"
#include "cv/notes/pictures.hpp"
#include "cv/sync/client.hpp"
#include "cv/sync/codes.hpp"
#include "cv/sync/keys.hpp"
#include "cv/testing/log_capture.hpp"
#include "cv/testing/sync_service_stand_in.hpp"
#include "sync/config.hpp"
#include "sync_device.hpp"

namespace cv::app {
namespace {

using namespace std::chrono_literals;
using test::SyncDevice;
using Service = cv::testing::SyncServiceStandIn;
using Answer = Service::Answer;

// The ids are fixed so that a test can name a device's batch beforehand: log_key("v1/", kDeviceA,
// 1) is the first one A uploads.
constexpr char kDeviceA[] = "0190a5e2-7c3b-7000-8000-00000000000a";
constexpr char kDeviceB[] = "0190a5e2-7c3b-7000-8000-00000000000b";
constexpr char kDeviceC[] = "0190a5e2-7c3b-7000-8000-00000000000c";
constexpr char kPassphrase[] = "correct horse";
constexpr char kClosedPort[] = "http://127.0.0.1:1";

// Commands answer in text, "ok " or "rejected " followed by JSON. A rejection fails the check here
// but its JSON is still parsed and returned, so the test goes on and its later checks may fail as
// well.
json::Value answer_of(const std::string& answer) {
  EXPECT_EQ(answer.substr(0, 3), "ok ") << answer;
  return json::Value::parse(answer.substr(answer.find(' ') + 1));
}

// The expected text of a rejection, made by the program's own conversion, so the tests name the
// code, message and reason and not the JSON's layout. The code must be one that ErrorCode reads,
// since the result is used without a check.
std::string rejected(std::string_view code, std::string_view message, std::optional<std::string> reason = std::nullopt,
                     ReasonValues values = {}) {
  return "rejected " +
         command_error_to_rejection(CommandError{*json::from_json<ErrorCode>("\"" + std::string(code) + "\""),
                                                 std::string(message), std::move(reason), std::move(values)})
             .str();
}

std::string too_short() {
  return rejected("invalid", "passphrase must be at least 8 characters", "short_passphrase", {{"chars", "8"}});
}

// Built as a JSON value and not pasted together, so that quotes or backslashes in a code or secret
// are escaped.
std::string join_args(std::string_view code, std::string_view secret) {
  json::Value v = json::Value::object();
  v["code"] = code;
  v["secret"] = secret;
  return json::dump(v);
}

// One line for a pass's outcome, so that a single comparison covers its kind and its details. A
// failure shows whether it is transient, as in "transient network error: HTTP 503"; a pass that
// ran shows its whole report.
std::string pass_text(const PassOutcome& o) {
  switch (o.kind) {
    case PassOutcome::Kind::NotReady: return "not ready";
    case PassOutcome::Kind::Failed: return std::string(o.transient ? "transient " : "failed ") + o.message;
    case PassOutcome::Kind::Superseded: return "superseded";
    case PassOutcome::Kind::Ran: return "ran " + debug_text(o.report);
  }
  return "";
}

// The configuration as the program loads it from the settings and the credential store. One that
// cannot be read gives "failure" with its text and not "off", which keeps a broken device apart
// from one without sync.
std::string config_text(SyncState& state) {
  auto config = load_sync_config(state);
  if (!config) return "failure " + config.error().text;
  switch (config->kind) {
    case SyncConfig::Kind::NotConfigured: return "off";
    case SyncConfig::Kind::Locked: return "locked on " + config->cloud.account;
    case SyncConfig::Kind::Ready: return "ready on " + config->cloud.account;
  }
  return "";
}

// A picture of 3 by 2 pixels with four bytes each, 24 bytes in all, encoded to a real PNG because
// the command takes the file's data in base64.
std::string png_base64() {
  imaging::Image image{3, 2, std::vector<std::uint8_t>(3 * 2 * 4, 120)};
  const auto png = *imaging::encode_png(image);
  return base64::encode(std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
}

class SyncCommands : public ::testing::Test {
 protected:
  // Enables sync on `device`; the answer's sync code and recovery key.
  std::pair<std::string, std::string> enable(SyncDevice& device) {
    // An answer without a sync code gives two empty texts, so the calling test goes on to fail at
    // its own checks instead of throwing here.
    const auto setup = answer_of(device.call("sync_enable", R"({"passphrase":"correct horse"})"));
    if (!setup.is_object() || !setup.contains("syncCode")) return {};
    return {setup["syncCode"].get<std::string>(), setup["recoveryKey"].get<std::string>()};
  }
  // The account's name is made when sync is enabled, so the tests read it back from the stored
  // record. Parsing without exceptions turns a setting that is missing or no JSON into an empty
  // name.
  std::string account_of(SyncDevice& device) {
    const auto cloud = json::Value::parse(device.setting("sync.cloud"), nullptr, false);
    return cloud.is_object() && cloud.contains("account") ? cloud["account"].get<std::string>() : "";
  }

  // The order of these members matters: the url takes its address from the service, which must
  // exist first, and destruction runs backwards, so the device goes before the service it talks
  // to.
  Service service;
  test::SyncUrl url{service.base_url()};
  SyncDevice a{kDeviceA};
};

TEST_F(SyncCommands, EnableOnAJoinByPassphraseAndByRecoveryKeyAndANoteWithAPictureReachesTheOthers) {
  // Capturing starts before sync is enabled, as that call takes the passphrase and produces the
  // code and the recovery key that the log is searched for at the end.
  cv::testing::LogCapture log;
  const auto [code, recovery] = enable(a);
  const std::string account = account_of(a);
  // The stored record names the account and the endpoint only. The token is kept in the credential
  // store, where the end of this test reads it.
  EXPECT_EQ(a.setting("sync.cloud"), R"({"account":")" + account + R"(","endpoint":")" + service.base_url() + R"("})");
  EXPECT_EQ(a.status()["state"], "idle");
  EXPECT_EQ(a.status()["account"], account);
  EXPECT_EQ(answer_of(a.call("sync_code")), code);

  const std::string picture =
      answer_of(a.call("note_image_add", R"({"data":")" + png_base64() + R"("})")).get<std::string>();
  ASSERT_EQ(a.call("notes_create", std::string(R"({"title":"shared","body":"look ![](cvimg:)") + picture + ")\"}")
                .substr(0, 3),
            "ok ");
  // The picture is uploaded by the same pass as the note that shows it, and is counted apart from
  // it.
  EXPECT_EQ(
      pass_text(sync_pass(a.app)),
      "ran SyncReport { pulled: 0, pushed: 1, conflicts: 0, compacted: false, pictures_pulled: 0, pictures_pushed: 1 }");

  SyncDevice b{kDeviceB}, c{kDeviceC};
  EXPECT_EQ(b.call("sync_join", join_args(code, kPassphrase)), "ok null");
  EXPECT_EQ(c.call("sync_join", join_args(code, recovery)), "ok null");
  {
    // The endpoint stored at enable and join is used from then on, whatever the environment says.
    test::SyncUrl elsewhere{kClosedPort};
    for (SyncDevice* device : {&b, &c}) {
      EXPECT_EQ(config_text(device->sync()), "ready on " + account);
      EXPECT_EQ(pass_text(sync_pass(device->app)),
                "ran SyncReport { pulled: 1, pushed: 0, conflicts: 0, compacted: false, pictures_pulled: 1, "
                "pictures_pushed: 0 }");
      const auto notes = answer_of(device->call("notes_list"));
      ASSERT_EQ(notes.size(), 1u);
      EXPECT_EQ(notes[0]["title"], "shared");
      EXPECT_TRUE(notes::picture_exists(device->dir / "note-images", picture));
      EXPECT_EQ(answer_of(device->call("sync_code")), code);
    }
  }

  // No secret of the account reaches the log.
  const std::string token = *a.secret("sync-cloud-token");
  const std::string dek = *a.secret("sync-dek");
  // Every captured line is checked against each of the five secrets: the token, the data key, the
  // sync code, the recovery key and the passphrase.
  for (const auto& line : log.lines) {
    for (const std::string& secret : {token, dek, code, recovery, std::string(kPassphrase)})
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
  }
}

TEST_F(SyncCommands, ABatchTheServiceLeavesOutNamesItsDeviceAndItsNotesArriveOnceListed) {
  // Set before sync is enabled: this is the name under which the other device reports A's missing
  // changes.
  a.environment["HOSTNAME"] = "laptop";
  const auto [code, recovery] = enable(a);
  SyncDevice b{kDeviceB};
  EXPECT_EQ(b.call("sync_join", join_args(code, kPassphrase)), "ok null");
  // One pass for each note puts the two in separate batches, numbered 1 and 2. Holding back the
  // first then leaves a gap before the second.
  for (const char* title : {"x", "y"}) {
    ASSERT_EQ(a.call("notes_create", std::string(R"({"title":")") + title + R"(","body":""})").substr(0, 3), "ok ");
    ASSERT_EQ(sync_pass(a.app).kind, PassOutcome::Kind::Ran);
  }
  const std::string first = sync::log_key("v1/", kDeviceA, 1);
  service.withhold_from_listings(account_of(a), first);
  // B can see batch 2 but not batch 1. It must not skip the gap, because changes of one device are
  // applied in their order, so the pass ends as a transient failure and leaves both for later.
  const PassOutcome waited = sync_pass(b.app);
  EXPECT_EQ(pass_text(waited), "transient changes from \"laptop\" are waiting: the service did not give " + first);
  // The pages say it in the user's language from the kind and the device's name.
  EXPECT_EQ(waited.error_kind, "waiting");
  EXPECT_EQ(waited.waiting_from, std::vector<std::string>{"laptop"});
  EXPECT_EQ(answer_of(b.call("notes_list")).size(), 0u) << "y is not applied before x";
  service.list_again(account_of(a), first);
  // With the gap closed one pass takes both batches, so the waiting cost nothing but time: B had
  // not moved past the missing one.
  EXPECT_EQ(
      pass_text(sync_pass(b.app)),
      "ran SyncReport { pulled: 2, pushed: 0, conflicts: 0, compacted: false, pictures_pulled: 0, pictures_pushed: 0 }");
  EXPECT_EQ(answer_of(b.call("notes_list")).size(), 2u);
}

// B's editor opens the note, A's edit of it arrives, then B saves: both
// versions live on, on both devices, A's as the note and B's as its conflict
// copy, as when the two were edited offline.
TEST_F(SyncCommands, AnEditSavedOverAVersionThatArrivedMeanwhileKeepsBothOnBothDevices) {
  const auto [code, recovery] = enable(a);
  const std::string id =
      answer_of(a.call("notes_create", R"({"title":"plan","body":"first"})"))["id"].get<std::string>();
  ASSERT_EQ(pass_text(sync_pass(a.app)).substr(0, 3), "ran");
  SyncDevice b{kDeviceB};
  ASSERT_EQ(b.call("sync_join", join_args(code, kPassphrase)), "ok null");
  ASSERT_EQ(pass_text(sync_pass(b.app)).substr(0, 3), "ran");
  // The update time B's editor saw when it opened the note. It goes along with the save later, so
  // the command can tell that the note has changed since.
  const std::int64_t opened_on_b = answer_of(b.call("notes_list"))[0]["updatedAt"].get<std::int64_t>();

  a.wall->advance(60'000);  // A's edit a minute later
  ASSERT_EQ(a.call("notes_update", R"({"id":")" + id + R"(","body":"from A"})").substr(0, 3), "ok ");
  ASSERT_EQ(pass_text(sync_pass(a.app)).substr(0, 3), "ran");
  ASSERT_EQ(pass_text(sync_pass(b.app)).substr(0, 3), "ran");
  // The base is a minute older than the version B now holds, so the text is not written over it.
  // The answer is a new note whose conflictOf names the first.
  const auto copy = answer_of(b.call(
      "notes_update", R"({"id":")" + id + R"(","body":"from B","baseUpdatedAt":)" + std::to_string(opened_on_b) + "}"));
  EXPECT_EQ(copy["conflictOf"], id);
  // B goes first, to upload the copy, and A then fetches it; the other way round A would still
  // lack it when the lists are compared.
  ASSERT_EQ(pass_text(sync_pass(b.app)).substr(0, 3), "ran");
  ASSERT_EQ(pass_text(sync_pass(a.app)).substr(0, 3), "ran");

  for (SyncDevice* device : {&a, &b}) {
    std::map<std::string, std::string> bodies;
    // The copy has an id of its own that the test cannot know, so it is filed under the note it
    // conflicts with.
    for (const auto& note : answer_of(device->call("notes_list")))
      bodies[note["conflictOf"].is_null() ? note["id"].get<std::string>()
                                          : "copy of " + note["conflictOf"].get<std::string>()] =
          note["body"].get<std::string>();
    EXPECT_EQ(bodies, (std::map<std::string, std::string>{{id, "from A"}, {"copy of " + id, "from B"}}));
  }
}

// The same on two devices whose clocks read the same millisecond, where the update time cannot
// tell the versions apart, and with a deletion from A in place of an edit: B's editor sees the
// other version through notes_get, and its save keeps both.
TEST_F(SyncCommands, AnEditorsSaveKeepsAVersionOfTheSameMillisecondAndOutlivesADeletion) {
  struct Case {
    std::string name;
    std::string on_a;  // what A does to the note, in the millisecond B opened it
    std::map<std::string, std::string> bodies;
  };
  const Case cases[] = {
      {"an edit", "notes_update", {{"note", "from A"}, {"copy of note", "from B"}}},
      {"a deletion", "notes_delete", {{"note", "from B"}}},
  };
  for (const auto& c : cases) {
    // Each case has two new devices and an account of its own, so no note of the case before is in
    // the lists.
    SyncDevice first{kDeviceA};
    const auto [code, recovery] = enable(first);
    const std::string id =
        answer_of(first.call("notes_create", R"({"title":"plan","body":"first"})"))["id"].get<std::string>();
    ASSERT_EQ(pass_text(sync_pass(first.app)).substr(0, 3), "ran") << c.name;
    SyncDevice b{kDeviceB};
    ASSERT_EQ(b.call("sync_join", join_args(code, kPassphrase)), "ok null") << c.name;
    ASSERT_EQ(pass_text(sync_pass(b.app)).substr(0, 3), "ran") << c.name;
    // Both the version and the update time are kept from this reading, as the save below sends
    // both.
    const json::Value opened = answer_of(b.call("notes_get", R"({"id":")" + id + R"("})"));
    ASSERT_EQ(opened["body"], "first") << c.name;

    // Left without its closing brace, so that each call can add its own fields before closing it.
    const std::string of_note = R"({"id":")" + id + R"(")";
    ASSERT_EQ(first.call(c.on_a, of_note + (c.on_a == "notes_update" ? R"(,"body":"from A"})" : "}")).substr(0, 3),
              "ok ")
        << c.name;
    ASSERT_EQ(pass_text(sync_pass(first.app)).substr(0, 3), "ran") << c.name;
    ASSERT_EQ(pass_text(sync_pass(b.app)).substr(0, 3), "ran") << c.name;
    const std::string now_on_b = b.call("notes_get", of_note + "}");
    // The deleted note reads as null. The edited one has the very update time B opened, so a
    // comparison by time alone would take it for unchanged and let B's save overwrite it.
    if (c.on_a == "notes_delete") EXPECT_EQ(now_on_b, "ok null") << c.name;
    else EXPECT_EQ(answer_of(now_on_b)["updatedAt"], opened["updatedAt"]) << c.name << ": the same millisecond";

    // The save names the version B opened, which is no longer the current one. After A's edit this
    // makes a conflict copy; after A's deletion there is nothing to conflict with, and the note
    // comes back with B's text.
    ASSERT_EQ(b.call("notes_update", of_note + R"(,"body":"from B","baseVersion":)" + json::dump(opened["version"]) +
                                         R"(,"baseUpdatedAt":)" + json::dump(opened["updatedAt"]) + "}")
                  .substr(0, 3),
              "ok ")
        << c.name;
    ASSERT_EQ(pass_text(sync_pass(b.app)).substr(0, 3), "ran") << c.name;
    ASSERT_EQ(pass_text(sync_pass(first.app)).substr(0, 3), "ran") << c.name;
    for (SyncDevice* device : {&first, &b}) {
      std::map<std::string, std::string> bodies;
      // A note that came back under another id would be filed as "other" and fail the comparison:
      // it has to keep its id.
      for (const auto& note : answer_of(device->call("notes_list")))
        bodies[note["conflictOf"].is_null() ? (note["id"] == id ? "note" : "other") : "copy of note"] =
            note["body"].get<std::string>();
      EXPECT_EQ(bodies, c.bodies) << c.name;
    }
  }
}

// A pass that applied A's note and then failed to upload B's own still says what it applied,
// which is what makes the loop tell the pages; the next pass has nothing left to pull.
TEST_F(SyncCommands, APassThatFailsAfterApplyingVersionsSaysWhatItApplied) {
  const auto [code, recovery] = enable(a);
  SyncDevice b{kDeviceB};
  ASSERT_EQ(b.call("sync_join", join_args(code, kPassphrase)), "ok null");
  ASSERT_EQ(pass_text(sync_pass(b.app)).substr(0, 3), "ran");
  ASSERT_EQ(a.call("notes_create", R"({"title":"from A","body":""})").substr(0, 3), "ok ");
  ASSERT_EQ(pass_text(sync_pass(a.app)).substr(0, 3), "ran");
  ASSERT_EQ(b.call("notes_create", R"({"title":"from B","body":""})").substr(0, 3), "ok ");
  // Only B's first upload is refused. A pass pulls before it pushes, so A's note is already
  // applied when the 503 arrives.
  service.answer_next("PUT", sync::log_key("v1/", kDeviceB, 1), Answer::with_status(503));

  const PassOutcome failed = sync_pass(b.app);
  EXPECT_EQ(pass_text(failed), "transient network error: HTTP 503");
  // The report is filled in although the pass failed; a caller that looked at it only after a
  // successful pass would miss this change.
  EXPECT_EQ(failed.report.pulled, 1u);
  EXPECT_EQ(answer_of(b.call("notes_list")).size(), 2u);
  // The place reached in A's changes was kept, so the next pass pulls 0 and uploads just the note
  // that was refused.
  EXPECT_EQ(
      pass_text(sync_pass(b.app)),
      "ran SyncReport { pulled: 0, pushed: 1, conflicts: 0, compacted: false, pictures_pulled: 0, pictures_pushed: 0 }");
}

// A background pass the service refuses names the failure's reason for the status, which the
// pages word; the English detail stays the pass's message, which the loop logs.
TEST_F(SyncCommands, APassTheServiceRefusesNamesItsReasonForTheStatus) {
  enable(a);
  ASSERT_EQ(a.call("notes_create", R"({"title":"t","body":""})").substr(0, 3), "ok ");
  // A 400 is reported as a storage error, unlike the 503 in the test before, which counts as a
  // network error. Both are transient.
  service.answer_next("PUT", sync::log_key("v1/", kDeviceA, 1), Answer::with_status(400));
  const PassOutcome failed = sync_pass(a.app);
  EXPECT_EQ(pass_text(failed), "transient storage error: HTTP 400");
  EXPECT_EQ(failed.error_kind, "sync_service_failed");
}

// One typing mistake, wherever it falls in the code, gets one answer from the two commands that
// take a typed code; before, a join answered "that is not a Corvantis sync code", "this sync code
// has no data yet" or "storage rejected the credentials: invalid token" by where it fell.
TEST_F(SyncCommands, ATypingMistakeInASyncCodeGetsOneAnswerThatSaysSo) {
  const std::string code = enable(a).first;
  // A letter of the code, counted from its start, changed to another the code's alphabet has.
  const auto mistyped = [&](std::size_t at) {
    // A position that falls on a hyphen moves back to the letter before it, since changing a
    // separator would be another kind of mistake. An A becomes B and any other letter becomes A,
    // so the result always differs from the code.
    std::string typed = code;
    while (typed[at] == '-') --at;
    typed[at] = typed[at] == 'A' ? 'B' : 'A';
    return typed;
  };
  struct Case {
    std::string name;
    std::string code;
  };
  const Case cases[] = {
      {"a letter of the account", mistyped(5)},
      {"a letter of the token", mistyped(code.size() - 6)},
      {"a letter left out", code.substr(0, code.size() - 1)},
      {"a text that is no code", "hello"},
  };
  // The four mistakes are of different kinds, in the account, the token, the length and the whole
  // form, yet the user gets one text for them all, from the join and from the check alike.
  const std::string answer = rejected("bad_code", "no sync account has this sync code: check it for a typing mistake");
  for (const auto& c : cases) {
    SyncDevice b{kDeviceB};
    EXPECT_EQ(b.call("sync_join", join_args(c.code, kPassphrase)), answer) << c.name;
    EXPECT_EQ(b.call("sync_check_code", json::dump(json::Value::object({{"code", c.code}}))), answer) << c.name;
    EXPECT_EQ(config_text(b.sync()), "off") << c.name;
  }
  SyncDevice b{kDeviceB};
  EXPECT_EQ(b.call("sync_join", join_args(code, kPassphrase)), "ok null") << "the code as given";
}

TEST_F(SyncCommands, FailuresAnswerTheirCodeAndLeaveTheDeviceAsItWas) {
  struct Case {
    std::string name;
    std::function<std::string(SyncDevice&)> act;
    std::string answer;
    std::string config_after;
  };
  // Two accounts with well-formed codes: one is deleted again, so the service no longer knows it,
  // and the other exists but was never given a keyring.
  sync::Account gone = *sync::create_account(service.base_url());
  ASSERT_TRUE(sync::delete_account(service.base_url(), gone));
  sync::Account empty = *sync::create_account(service.base_url());
  // Each act gets a device of its own, does what leads to the failure and returns the last
  // command's answer. config_after is the start of the text that config_text must give afterwards.
  const Case cases[] = {
      {"a passphrase of 7 characters sends nothing",
       [&](SyncDevice& d) {
         // The length is checked before an account is created, so the count of requests must not
         // move; a later check would leave an unused account on the service.
         const std::size_t before = service.request_count();
         std::string answer = d.call("sync_enable", R"({"passphrase":"1234567"})");
         EXPECT_EQ(service.request_count(), before);
         return answer;
       },
       too_short(), "off"},
      {"a wrong secret",
       [&](SyncDevice& d) {
         const std::string code = enable(a).first;
         return d.call("sync_join", join_args(code, "not the passphrase"));
       },
       rejected("wrong_secret", "wrong passphrase or recovery key"), "off"},
      {"a code whose account holds no data",
       [&](SyncDevice& d) { return d.call("sync_join", join_args(sync::format_sync_code(empty), kPassphrase)); },
       rejected("not_initialized", "this sync code has no data yet"), "off"},
      {"no keyring on this desktop",
       [&](SyncDevice& d) {
         d.keyring->fail({.open = "no Secret Service"});
         std::string answer = d.call("sync_enable", R"({"passphrase":"correct horse"})");
         // The store is mended before returning, because the loop below reads the device's secrets
         // from it.
         d.keyring->fail({});
         return answer;
       },
       rejected("keyring", "OS keyring unavailable: no Secret Service"), "off"},
      {"a new account that already holds a keyring is deleted again",
       [&](SyncDevice& d) {
         // The service has created the account by the time the keyring is refused. Nothing would
         // ever use that account, so the last request has to be the one that deletes it.
         service.answer_next("PUT", "v1/keyring.json", Answer::with_status(412, R"({"error":"object exists"})"));
         std::string answer = d.call("sync_enable", R"({"passphrase":"correct horse"})");
         const auto accounts = service.requests();
         EXPECT_EQ(accounts.back().method, "DELETE") << "the account goes again";
         return answer;
       },
       rejected("already_initialized",
                "sync is already set up at this location; unlock it with your passphrase instead"),
       "off"},
      {"the service is down",
       [&](SyncDevice& d) {
         test::SyncUrl down{kClosedPort};
         std::string answer = d.call("sync_enable", R"({"passphrase":"correct horse"})");
         // What follows these words is the network layer's own text. "network error: " has 15
         // characters, so the cut falls right behind it and the comparison does not depend on the
         // rest.
         return answer.substr(0, answer.find("network error: ") + 15);
       },
       R"(rejected {"code":"network","message":"network error: )", "off"},
      {"unlock with sync off", [](SyncDevice& d) { return d.call("sync_unlock", R"({"secret":"correct horse"})"); },
       rejected("invalid", "sync is not waiting to be unlocked", "sync_not_locked"), "off"},
      {"unlock when ready",
       [&](SyncDevice& d) {
         enable(d);
         return d.call("sync_unlock", R"({"secret":"correct horse"})");
       },
       rejected("invalid", "sync is not waiting to be unlocked", "sync_not_locked"), "ready"},
      {"unlock with a corrupt cached key",
       [&](SyncDevice& d) {
         enable(d);
         // A key that is present but unreadable counts as neither ready nor locked: loading the
         // configuration fails, so unlocking is refused even with the right passphrase.
         EXPECT_TRUE(d.sync().credentials.save_secret("sync-dek", "not a key"));
         return d.call("sync_unlock", R"({"secret":"correct horse"})");
       },
       rejected("internal", "bad cached key", "sync_key_unreadable"), "failure bad cached key"},
      {"the code of an account that is gone",
       [&](SyncDevice& d) {
         return d.call("sync_check_code", R"({"code":")" + sync::format_sync_code(gone) + R"("})");
       },
       rejected("bad_code", "no sync account has this sync code: check it for a typing mistake"), "off"},
      {"the code of an account without data is fine",
       [&](SyncDevice& d) {
         // The check asks only whether the account exists. A join with the same code is rejected
         // as not_initialized, as the case further up shows.
         return d.call("sync_check_code", R"({"code":")" + sync::format_sync_code(empty) + R"("})");
       },
       "ok null", "off"},
      {"a text that is no code", [](SyncDevice& d) { return d.call("sync_check_code", R"({"code":"hello"})"); },
       rejected("bad_code", "no sync account has this sync code: check it for a typing mistake"), "off"},
      {"the code with sync off", [](SyncDevice& d) { return d.call("sync_code"); },
       rejected("invalid", "sync is off", "sync_off"), "off"},
  };
  for (const auto& c : cases) {
    SyncDevice device{kDeviceB};
    const std::string answer = c.act(device);
    EXPECT_EQ(answer, c.answer) << c.name;
    const std::string config = config_text(device.sync());
    // Only the start is compared, since a device that is ready also names its account, which is
    // made at run time: "ready" matches "ready on" and any account.
    EXPECT_EQ(config.substr(0, c.config_after.size()), c.config_after) << c.name;
    // Off must also mean that no token or key stayed behind from an attempt that got partway.
    if (c.config_after == "off") {
      EXPECT_EQ(device.secret("sync-cloud-token"), std::nullopt) << c.name;
      EXPECT_EQ(device.secret("sync-dek"), std::nullopt) << c.name;
    }
  }
}

TEST_F(SyncCommands, APassphraseOfEightLettersBeyondAsciiIsLongEnough) {
  // The limit counts characters, not bytes: these seven take 14 bytes in UTF-8 and are still too
  // short, while the eight on the next line pass.
  EXPECT_EQ(a.call("sync_enable", R"({"passphrase":"ééééééé"})"), too_short());
  EXPECT_EQ(a.call("sync_enable", R"({"passphrase":"éééééééé"})").substr(0, 3), "ok ");
}

TEST_F(SyncCommands, ALockedDeviceAnswersItsCodeAndUnlocksWithEitherSecret) {
  const auto [code, recovery] = enable(a);
  for (const std::string& secret : {std::string(kPassphrase), recovery}) {
    // Without the data key a device is locked, but it keeps its account and token. That is why it
    // can still show its sync code, which is made of those two.
    ASSERT_TRUE(a.sync().credentials.delete_secret("sync-dek"));
    EXPECT_EQ(config_text(a.sync()), "locked on " + account_of(a));
    EXPECT_EQ(answer_of(a.call("sync_code")), code);
    // Unlocking gets the data key back with the secret and stores it again, so the second round
    // can delete it and try the recovery key.
    EXPECT_EQ(a.call("sync_unlock", R"({"secret":")" + secret + R"("})"), "ok null");
    EXPECT_EQ(config_text(a.sync()), "ready on " + account_of(a));
    EXPECT_EQ(a.status()["state"], "idle");
  }
}

TEST_F(SyncCommands, DisconnectForgetsTheDeviceAndWithDeleteCloudTheAccountToo) {
  struct Case {
    std::string name;
    bool delete_cloud;
    bool locked;
    bool account_stays;
  };
  // Deleting the account takes the token alone, so the locked device, which has no data key, can
  // do it too.
  const Case cases[] = {{"without deleteCloud", false, false, true},
                        {"with deleteCloud", true, false, false},
                        {"with deleteCloud on a locked device: the token is enough", true, true, false}};
  for (const auto& c : cases) {
    SyncDevice device{kDeviceB};
    enable(device);
    const std::string account = account_of(device);
    ASSERT_EQ(device.call("notes_create", R"({"body":"n"})").substr(0, 3), "ok ");
    // The pass gives the device a sequence number and clears the note's dirty mark. Without it the
    // checks on both below would hold even if the disconnect reset nothing.
    ASSERT_EQ(sync_pass(device.app).kind, PassOutcome::Kind::Ran);
    if (c.locked) {
      ASSERT_TRUE(device.sync().credentials.delete_secret("sync-dek"));
    }
    (void)device.statuses();
    EXPECT_EQ(device.call("sync_disconnect", c.delete_cloud ? R"({"deleteCloud":true})" : R"({"deleteCloud":false})"),
              "ok null")
        << c.name;
    EXPECT_EQ(service.revision(account).has_value(), c.account_stays) << c.name;
    EXPECT_EQ(config_text(device.sync()), "off") << c.name;
    EXPECT_EQ(device.secret("sync-cloud-token"), std::nullopt) << c.name;
    EXPECT_EQ(device.secret("sync-dek"), std::nullopt) << c.name;
    EXPECT_EQ(device.setting("sync.seq"), "absent") << c.name;
    // Every note is marked as changed again, so that an account joined later receives them all and
    // not just those edited since.
    EXPECT_EQ(device.number("SELECT COUNT(*) FROM notes WHERE dirty = 0"), 0) << c.name;
    const auto statuses = device.statuses();
    ASSERT_FALSE(statuses.empty()) << c.name;
    EXPECT_EQ(json::Value::parse(statuses.back())["state"], "disabled") << c.name;
  }

  // Disconnecting a device that has no sync is no error and leaves it disabled.
  SyncDevice off{kDeviceC};
  EXPECT_EQ(off.call("sync_disconnect", R"({"deleteCloud":false})"), "ok null") << "a device without sync";
  EXPECT_EQ(off.status()["state"], "disabled");
}

TEST_F(SyncCommands, DisconnectWithDeleteCloudWhileTheServiceIsDownKeepsTheDevice) {
  enable(a);
  const std::string account = account_of(a);
  // The stored endpoint is the one a device uses, so rewriting it cuts off this device while the
  // service itself keeps running and can be asked about the account at the end.
  a.put_setting("sync.cloud", R"({"account":")" + account + R"(","endpoint":")" + kClosedPort + R"("})");
  const std::string answer = a.call("sync_disconnect", R"({"deleteCloud":true})");
  // The 38 characters reach up to the opening quote of the message, whose wording comes from the
  // network layer.
  EXPECT_EQ(answer.substr(0, 38), R"(rejected {"code":"network","message":")");
  // The account is deleted before the device forgets anything. In the other order a failure here
  // would lose the token and leave an account that this device could no longer delete.
  EXPECT_EQ(config_text(a.sync()), "ready on " + account);
  EXPECT_TRUE(service.revision(account).has_value());
}

TEST_F(SyncCommands, DisconnectClearsADeviceWhoseCachedKeyIsCorrupt) {
  enable(a);
  ASSERT_TRUE(a.sync().credentials.save_secret("sync-dek", "not a key"));
  EXPECT_EQ(a.call("sync_unlock", R"({"secret":"correct horse"})"),
            rejected("internal", "bad cached key", "sync_key_unreadable"));
  // The disconnect must not depend on reading the key: unlocking cannot mend this device, so this
  // is its way out.
  EXPECT_EQ(a.call("sync_disconnect", R"({"deleteCloud":false})"), "ok null");
  EXPECT_EQ(config_text(a.sync()), "off");
}

// A configuration that cannot be read answers, and shows in the status, the reason its sentence
// says, with the English detail as the message.
TEST_F(SyncCommands, AConfigurationThatDoesNotReadAnswersItsReason) {
  struct Case {
    std::string name;
    std::string stored;
    std::string message;
    std::string reason;
  };
  const Case cases[] = {
      {"a token the keyring no longer holds", R"({"account":"acct000000000001","endpoint":"http://127.0.0.1:9"})",
       "sync code missing from the OS keyring; turn sync on again", "sync_code_missing"},
      {"a stored configuration that is no record", R"({"account":7})", "", "storage_failed"},
  };
  for (const auto& c : cases) {
    SyncDevice device{kDeviceC};
    // Writing the setting directly gives a device with a record but no token in its credential
    // store, a state that enabling would not leave.
    device.put_setting("sync.cloud", c.stored);
    const std::string answer = device.call("sync_code");
    // An empty message stands for a text the test does not fix, the one for the record that does
    // not parse. The reason is checked in both cases.
    if (!c.message.empty()) {
      EXPECT_EQ(answer, rejected("internal", c.message, c.reason)) << c.name;
    }
    EXPECT_NE(answer.find(R"("reason":")" + c.reason + R"(")"), std::string::npos) << c.name << ": " << answer;
    // The same failure has to reach the pages by the status too, under the same reason as the
    // command's answer.
    publish_sync_status(device.app);
    EXPECT_EQ(device.status()["lastErrorKind"], c.reason) << c.name;
  }
}

// Mended: enabling again while the new data key cannot be stored used to keep
// the old account's key beside the new account.
TEST_F(SyncCommands, ANewKeyThatCannotBeStoredLeavesTheDeviceLockedOnTheNewAccount) {
  enable(a);
  const std::string first = account_of(a);
  // Only writing this one entry fails. The token and the configuration of the new account are
  // stored as usual, so the failure falls at the last part.
  a.keyring->fail_entry("sync-dek", {.set = "read-only"});
  EXPECT_EQ(a.call("sync_enable", R"({"passphrase":"correct horse"})"),
            rejected("keyring", "could not save to OS keyring: read-only"));
  const std::string second = account_of(a);
  EXPECT_NE(second, first);
  // Locked, and not off: the new account exists with its keyring and its token is stored, so the
  // passphrase is enough to fetch the key once the store takes it.
  EXPECT_EQ(config_text(a.sync()), "locked on " + second);
  EXPECT_EQ(a.secret("sync-dek"), std::nullopt) << "the old key is gone";
  a.keyring->fail_entry("sync-dek", {});
  EXPECT_EQ(a.call("sync_unlock", R"({"secret":"correct horse"})"), "ok null") << "the passphrase unlocks the new one";
}

// Mended: a configuration that could not be written used to leave the new
// token paired with the old account.
TEST_F(SyncCommands, AConfigurationThatCannotBeWrittenLeavesTheDeviceOff) {
  const std::string code = enable(a).first;
  SyncDevice b{kDeviceB};
  enable(b);
  // The trigger refuses the new record only when it is inserted. By then B has left its own
  // account, which is why it ends up off and not back where it was.
  b.execute(
      "CREATE TRIGGER refuse_cloud_insert BEFORE INSERT ON settings WHEN NEW.key = 'sync.cloud' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  EXPECT_EQ(b.call("sync_join", join_args(code, kPassphrase)),
            rejected("internal", "database error: refused", "storage_failed"));
  EXPECT_EQ(config_text(b.sync()), "off");
  EXPECT_EQ(b.secret("sync-dek"), std::nullopt);
}

// The reset is no transaction: one that fails partway leaves the device off,
// whether it was disconnecting or switching to another account.
TEST_F(SyncCommands, AResetThatFailsPartwayLeavesTheDeviceOff) {
  const std::string code = enable(a).first;
  struct Case {
    std::string name;
    std::function<std::string(SyncDevice&)> act;
  };
  const Case cases[] = {
      {"disconnecting", [](SyncDevice& d) { return d.call("sync_disconnect", R"({"deleteCloud":false})"); }},
      {"joining another account", [&](SyncDevice& d) { return d.call("sync_join", join_args(code, kPassphrase)); }},
  };
  for (const auto& c : cases) {
    SyncDevice b{kDeviceB};
    enable(b);
    ASSERT_EQ(b.call("notes_create", R"({"body":"n"})").substr(0, 3), "ok ");
    // The upload leaves a sequence number and a clean note, so the reset has something to remove
    // and a mark to set.
    ASSERT_EQ(sync_pass(b.app).kind, PassOutcome::Kind::Ran);
    // The trigger stops the reset at the step that marks the notes as changed. What ran before
    // that step stays done, as nothing rolls it back.
    b.execute("CREATE TRIGGER refuse_reset BEFORE UPDATE OF dirty ON notes BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    EXPECT_EQ(c.act(b), rejected("internal", "database error: refused", "storage_failed")) << c.name;
    // Off in both cases, so the configuration must be gone before the step that can fail. A device
    // left on its account after half a reset would go on syncing without its sequence number.
    EXPECT_EQ(config_text(b.sync()), "off") << c.name;
    EXPECT_EQ(b.setting("sync.seq"), "absent") << c.name << ": the part of the reset that ran";
  }
}

// Mended: a pass across a reset used to write the old account's cursors and
// sequence number after it and clear the dirty marks the reset had set.
TEST_F(SyncCommands, APassStalledAcrossAResetWritesNothingAfterItAndPublishesTheStatusAfresh) {
  cv::testing::LogCapture log;
  enable(a);
  ASSERT_EQ(a.call("notes_create", R"({"body":"one"})").substr(0, 3), "ok ");
  ASSERT_EQ(sync_pass(a.app).kind, PassOutcome::Kind::Ran);
  // The second note is not uploaded yet, so the stalled pass would have something to send and a
  // mark to clear if it went on after the reset.
  ASSERT_EQ(a.call("notes_create", R"({"body":"two"})").substr(0, 3), "ok ");
  spawn_sync_thread(a.app, sync_pass);

  // The pass's question about the account is held for 1.5 seconds, which leaves the time to
  // disconnect while the pass is under way.
  service.answer_next("GET", Service::account, Answer::stall(1500ms));
  // The count is taken before the pass is asked for, so a higher one shows that its request has
  // arrived. Disconnecting earlier could come before the pass had begun, and then nothing would be
  // tested.
  const std::size_t before = service.request_count();
  EXPECT_EQ(a.call("sync_now"), "ok null");
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  while (service.request_count() == before && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
  ASSERT_GT(service.request_count(), before) << "the pass waits on the revision";
  EXPECT_EQ(a.call("sync_disconnect", R"({"deleteCloud":false})"), "ok null");
  while (!a.monotonic->awaited() && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
  // The loop waits on its clock again only after the pass is over, so the checks below cannot run
  // ahead of a late write.
  ASSERT_TRUE(a.monotonic->awaited()) << "the pass ended and the loop waits again";

  EXPECT_EQ(a.setting("sync.seq"), "absent");
  EXPECT_EQ(a.setting("sync.cursors"), "absent");
  EXPECT_EQ(a.setting("sync.revision"), "absent");
  EXPECT_EQ(a.number("SELECT COUNT(*) FROM notes WHERE dirty = 0"), 0) << "the reset's marks stay";
  EXPECT_EQ(a.status()["state"], "disabled");
  // A pass overtaken by a reset is no failure: neither the status nor the log may speak of one.
  EXPECT_EQ(a.status()["lastError"], nullptr);
  for (const auto& line : log.lines) EXPECT_EQ(line.find("sync failed"), std::string::npos) << line;
}

// Stands outside the fixture, which sets a service address for its tests. The variable is copied
// before it is removed and put back after the device is gone, so that other tests in the same
// process find it as it was.
TEST(SyncWithoutService, ABuildWithoutASyncServiceSaysSoWhileOffAndTurningOnAsksNobody) {
  std::optional<std::string> before;
  if (const char* set = std::getenv("CV_SYNC_URL")) before = set;
  ::unsetenv("CV_SYNC_URL");
  {
    test::SyncDevice device("0190a5e2-7c3b-7000-8000-00000000000a");
    // A notice is already stored, but the status has to show the missing service in its place.
    device.put_setting("sync.notice", R"("bucket_removed")");
    publish_sync_status(device.app);
    EXPECT_EQ(device.status()["state"], json::Value("disabled"));
    EXPECT_EQ(device.status()["notice"], json::Value("no_service"));
    const std::string refused =
        R"(rejected {"code":"unsupported","message":"this build has no sync service: set CV_SYNC_URL"})";
    // A well-formed code, so that the refusal can only come from the missing service and not from
    // the code.
    const std::string code = sync::format_sync_code({"acct000000000001", "0123456789abcdef0123456789abcdef"});
    EXPECT_EQ(device.call("sync_enable", R"({"passphrase":"correct horse"})"), refused);
    EXPECT_EQ(device.call("sync_join", R"({"code":")" + code + R"(","secret":"correct horse"})"), refused);
    EXPECT_EQ(device.call("sync_check_code", R"({"code":")" + code + R"("})"), refused);
    EXPECT_EQ(device.setting("sync.cloud"), "absent");
    EXPECT_EQ(device.secret("sync-cloud-token"), std::nullopt);
  }
  if (before) ::setenv("CV_SYNC_URL", before->c_str(), 1);
}

}  // namespace
}  // namespace cv::app
