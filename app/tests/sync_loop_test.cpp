// The sync loop and its status: the loop on a manual monotonic clock with a
// scripted pass, one short run in real time against the stand-in, the exit
// during a stalled request; the status as the pages receive it; the device
// name; the removal of the old own-bucket setup.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "cv/notes/store.hpp"
#include "cv/sync/codes.hpp"
#include "cv/testing/log_capture.hpp"
#include "cv/testing/sync_service_stand_in.hpp"
#include "sync/schedule.hpp"
#include "sync_device.hpp"

namespace cv::app {
namespace {

using namespace std::chrono_literals;
using test::SyncDevice;

constexpr char kDeviceA[] = "0190a5e2-7c3b-7000-8000-00000000000a";
// Bounds waits on another thread. A wait that succeeds ends as soon as its condition holds, so the
// full 30 s is spent only when a test is about to fail.
constexpr auto kPatience = 30s;

// Waits in real time, boundedly, for what another thread does.
template <class F>
bool eventually(F&& ready) {
  // Measured on the real steady clock, because the manual clock stands still until a test moves it
  // and could not end the wait.
  const auto give_up = std::chrono::steady_clock::now() + kPatience;
  // The condition is tried before the time is checked, so one that already holds returns at once.
  // It may run many times, so whatever it changes has to bear repeating.
  while (!ready()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::yield();
  }
  return true;
}

// A pass that answers what the test scripted and records when it ran.
struct ScriptedPass {
  // Held by the pass on the sync thread and by runs() on the test's thread, since both reach the
  // members below.
  std::mutex mutex;
  // Taken from the front, one for each pass. Once the script is used up, a pass answers a default
  // PassOutcome, which the loop treats like sync being off: it waits the interval and publishes
  // nothing.
  std::vector<PassOutcome> outcomes;
  std::vector<SyncInstant> ran_at;

  std::function<PassOutcome(App&)> body(std::shared_ptr<rt::ManualClock> clock) {
    return [this, clock](App&) {
      // Held for the whole pass, so when runs() shows the new count the outcome has been taken
      // too. The loop may still have to publish it, which is why tests also wait for awaited().
      std::lock_guard lock(mutex);
      ran_at.push_back(clock->now());
      if (outcomes.empty()) return PassOutcome{};
      PassOutcome next = outcomes.front();
      outcomes.erase(outcomes.begin());
      return next;
    };
  }
  std::size_t runs() {
    std::lock_guard lock(mutex);
    return ran_at.size();
  }
};

// The second field marks the failure as transient, which makes the loop retry after the growing
// back-off and show "offline".
PassOutcome transient_failure(std::string message) { return {PassOutcome::Kind::Failed, true, std::move(message), {}}; }
PassOutcome ran(records::SyncReport report = {}) { return {PassOutcome::Kind::Ran, false, {}, report}; }

// Steps the loop from outside: the test waits until the loop has named its next deadline, moves
// the manual clock there and waits for the pass to be counted. No pass depends on how fast the
// machine is.
class SyncLoopOnManualClock : public ::testing::Test {
 protected:
  // The thread starts in the body, when the members declared below are already built, so its first
  // look at the device and the script finds them complete.
  SyncLoopOnManualClock() { spawn_sync_thread(device.app, pass.body(device.monotonic)); }

  rt::ManualClock& clock() { return *device.monotonic; }
  std::chrono::seconds since_start(SyncInstant t) {
    return std::chrono::duration_cast<std::chrono::seconds>(t - start);
  }
  // The deadline the loop waits for once it waits again.
  std::chrono::seconds awaited() {
    EXPECT_TRUE(eventually([&] { return clock().awaited().has_value(); }));
    // If the loop never waited, this falls back to the start and yields 0 s, so the caller's
    // comparison fails instead of an empty optional being read.
    return since_start(clock().awaited().value_or(start));
  }
  // Moves the clock to the deadline the loop waits for and lets the pass run.
  std::chrono::seconds run_at_deadline() {
    // Counted before the clock moves, because the pass may run on the other thread as soon as
    // advance() is called.
    const std::size_t before = pass.runs();
    const auto deadline = awaited();
    // The clock moves by a distance, not to a point: with the deadline at 8 s and the clock at 3 s
    // it advances 5 s.
    clock().advance(start + deadline - clock().now());
    EXPECT_TRUE(eventually([&] { return pass.runs() == before + 1; }));
    return deadline;
  }
  // The trigger is taken up on the loop's own thread, so a test has to wait for its effect rather
  // than read it right after sending.
  void send(SyncTrigger trigger) { nudge_sync(device.sync(), trigger); }

  SyncDevice device{kDeviceA};
  ScriptedPass pass;
  // Read before any test moves the clock, so the times in the tests are offsets from here. It
  // needs the device, which therefore has to be declared above it.
  const SyncInstant start = device.monotonic->now();
};

TEST_F(SyncLoopOnManualClock, FailuresBackOffASuccessWaitsTheIntervalAndTriggersComeEarlier) {
  cv::testing::LogCapture log;
  // Six outcomes for six passes: four at their own deadlines, one brought on by the change and one
  // by the run-now trigger.
  pass.outcomes = {transient_failure("network error: down"),
                   transient_failure("network error: down"),
                   transient_failure("network error: down"),
                   ran({1, 0, 0, false, 0, 0}),
                   ran(),
                   ran()};
  EXPECT_EQ(run_at_deadline(), 3s) << "the first run 3 s after the start";
  // The back-off starts at 5 s and doubles after each failure: 3 + 5 = 8, 8 + 10 = 18, 18 + 20 =
  // 38.
  EXPECT_EQ(run_at_deadline(), 8s);
  EXPECT_EQ(run_at_deadline(), 18s);
  EXPECT_EQ(run_at_deadline(), 38s);
  EXPECT_EQ(awaited(), 338s) << "after a success the interval, 300 s with every window hidden";

  // A change 1 s into the wait runs 2 s after the wait began.
  clock().advance(1s);
  send(SyncTrigger::Changed);
  // The wait began at 38 s, so the deadline drops from 338 s to 40 s. Waiting for that value
  // matters: run_at_deadline() could otherwise read the old deadline and jump to 338 s.
  EXPECT_TRUE(eventually([&] { return clock().awaited() == start + 40s; }));
  EXPECT_EQ(run_at_deadline(), 40s);
  // Run now: at once, without the clock moving.
  EXPECT_EQ(awaited(), 340s);
  send(SyncTrigger::Now);
  EXPECT_TRUE(eventually([&] { return pass.runs() == 6; }));
  // The trigger led to a second pass at the same clock reading, which shows it did not need a
  // deadline to be reached.
  EXPECT_EQ(since_start(pass.ran_at.back()), 40s);
  EXPECT_EQ(awaited(), 340s) << "the loop waits again once the pass is published";

  std::vector<std::string> states;
  for (const auto& payload : device.statuses())
    states.push_back(json::Value::parse(payload)["state"].get<std::string>());
  // One status for each pass, published by the loop from the outcome. There is no "syncing" here,
  // because the scripted pass does not announce itself and the loop does not do it on its behalf.
  EXPECT_EQ(states, (std::vector<std::string>{"offline", "offline", "offline", "idle", "idle", "idle"}));
  std::vector<std::string> lines;
  // Other parts of the program may log as well, so the comparison keeps to the lines of the sync
  // target.
  for (const auto& line : log.lines)
    if (line.find("corvantis_lib::sync") != std::string::npos) lines.push_back(line);
  // Four lines for six passes: three failures and the one success whose report has a count above
  // zero.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "WARN corvantis_lib::sync sync failed transient=true error=network error: down",
                       "WARN corvantis_lib::sync sync failed transient=true error=network error: down",
                       "WARN corvantis_lib::sync sync failed transient=true error=network error: down",
                       "INFO corvantis_lib::sync sync ok report=SyncReport { pulled: 1, pushed: 0, conflicts: 0, "
                       "compacted: false, pictures_pulled: 0, pictures_pushed: 0 }"}))
      << "a run that changed nothing logs nothing";
}

TEST_F(SyncLoopOnManualClock, AWindowShownBeforeAnyRunRunsAtOnceAndTriggersDuringARunWaitForIt) {
  send(SyncTrigger::Shown);
  EXPECT_TRUE(eventually([&] { return pass.runs() == 1; }));
  // The first run would have been due at 3 s; the clock still stands at 0 s, so the trigger alone
  // caused it.
  EXPECT_EQ(since_start(pass.ran_at.back()), 0s);
  EXPECT_EQ(awaited(), 300s) << "sync off: the interval";
  clock().advance(3s);
  send(SyncTrigger::Shown);
  // The run started at 0 s and the window is shown at 3 s, so the deadline moves from 300 s to 10
  // s. The wait is needed because the loop handles the trigger on its own thread.
  EXPECT_TRUE(eventually([&] { return clock().awaited() == start + 10s; })) << "10 s after the last run started";
  EXPECT_EQ(run_at_deadline(), 10s);
}

TEST_F(SyncLoopOnManualClock, PassesThatFindSyncOffPublishNothingOfTheirOwnAndSeeTheNextInterval) {
  // The window is shown on the shell directly and no trigger is sent, so the first run stays at 3
  // s. Only the interval chosen after that pass changes.
  ASSERT_TRUE(device.shell.window_action("main", shell::WindowAction::show));
  EXPECT_EQ(run_at_deadline(), 3s);
  // 3 s plus the 60 s interval. Reading this deadline also makes sure the loop is done with the
  // pass before the statuses are looked at below.
  EXPECT_EQ(awaited(), 63s) << "60 s while a window is visible";
  EXPECT_TRUE(device.statuses().empty()) << "the scripted pass published nothing and the loop adds nothing";
}

// A device with sync enabled on the stand-in, its loop in real time.
class SyncLoopInRealTime : public ::testing::Test {
 protected:
  // Sets up an enabled device with one note to upload but does not start the loop. Each test calls
  // start_sync itself, so it decides when passes can begin.
  SyncLoopInRealTime() {
    EXPECT_EQ(device.call("sync_enable", R"({"passphrase":"correct horse"})").substr(0, 3), "ok ");
    EXPECT_EQ(device.call("notes_create", R"({"title":"first","body":"from A"})").substr(0, 3), "ok ");
  }
  // "idle" alone is not enough: a device that is ready but has not synced yet is idle too, with no
  // report. The report shows that a pass has succeeded.
  bool idle_with_report() {
    const auto s = device.sync().status.get();
    return s.state == "idle" && s.last_report.has_value();
  }

  // The order of these three matters. The service must be up before its address is taken, and the
  // address set before the device runs commands. On the way out the device goes first and stops
  // its loop while the service still exists.
  cv::testing::SyncServiceStandIn service;
  test::SyncUrl url{service.base_url()};
  // The steady clock replaces only the monotonic one, so the loop waits in real time while the
  // wall clock stays manual.
  SyncDevice device{kDeviceA, std::make_shared<rt::SteadyClock>()};
};

TEST_F(SyncLoopInRealTime, ARunNowUploadsTheNoteAndTheStatusFollows) {
  start_sync(device.app);
  EXPECT_EQ(device.call("sync_now"), "ok null");
  // Storing the new data key already asked for a run, so this may take one run or two; the second finds nothing
  // left to push. The pages are told every change in the order it was made, so the last state they were sent is
  // the stored one.
  // The database is asked only once the status is idle: a poll every millisecond that takes its lock each
  // time can keep the pass itself waiting for it on a busy machine.
  std::vector<std::string> states;
  ASSERT_TRUE(eventually([&] {
    if (!idle_with_report() || device.number("SELECT COUNT(*) FROM notes WHERE dirty = 1") != 0) return false;
    states.clear();
    for (const auto& payload : device.statuses())
      states.push_back(json::Value::parse(payload)["state"].get<std::string>());
    return !states.empty() && states.back() == "idle";
  }));
  const auto status = device.sync().status.get();
  // The manual wall clock was not moved, so the stamp is exactly its starting value although the
  // loop ran in real time.
  EXPECT_EQ(status.last_sync_at, test::kSyncStartMs);
  const std::vector<std::string> run{"syncing", "idle"};
  // Looks for the two states side by side anywhere in the list, since the start-up status may come
  // before them and a second run may follow.
  EXPECT_NE(std::search(states.begin(), states.end(), run.begin(), run.end()), states.end())
      << "a run is shown as syncing, then idle";
}

TEST_F(SyncLoopInRealTime, ExitDuringAStalledRequestEndsItAndReportsNothing) {
  start_sync(device.app);
  // Lets the first run finish, so that the stalled answer set up below meets the pass asked for by
  // sync_now and not the one from start-up.
  ASSERT_TRUE(eventually([&] { return idle_with_report(); })) << "the first run, 3 s after the start";
  cv::testing::LogCapture log;
  // The stall of 60 s is far longer than the 5 s allowed below, so a stop that sat out the answer
  // would fail the test.
  service.answer_next("GET", cv::testing::SyncServiceStandIn::account,
                      cv::testing::SyncServiceStandIn::Answer::stall(60s));
  // Taken before the trigger, so a higher count means the new pass has a request at the service.
  const std::size_t before = service.request_count();
  EXPECT_EQ(device.call("sync_now"), "ok null");
  ASSERT_TRUE(eventually([&] { return service.request_count() > before; })) << "the pass asks for the revision";
  ASSERT_TRUE(eventually([&] { return device.sync().status.get().state == "syncing"; }));
  const auto asked = std::chrono::steady_clock::now();
  // The device's destructor calls stop_sync again after this, so stopping has to work a second
  // time with the loop already gone.
  stop_sync(device.sync());
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s) << "the stop ends the request within about a second";
  EXPECT_EQ(device.sync().status.get().state, "syncing") << "a stopped pass publishes nothing";
  for (const auto& line : log.lines) EXPECT_EQ(line.find("sync failed"), std::string::npos) << line;
  EXPECT_EQ(device.call("sync_now"), "ok null") << "with the loop gone a trigger goes nowhere";
}

// Each case prepares a fresh device, drops what that published, performs one action and compares
// the exact JSON text. Key order and the members that are null are therefore part of what is
// checked.
TEST(SyncStatus, WhatThePagesAreToldInEachState) {
  const std::string key = sync::encode_cached_key(sync::Key::random());
  const std::string cloud = R"({"account":"acct000000000001","endpoint":"http://127.0.0.1:9"})";
  struct Case {
    std::string name;
    std::function<void(SyncDevice&)> arrange;
    std::function<void(App&)> act;
    std::string payload;
  };
  auto configured = [&](bool with_key) {
    // with_key is copied because it is a parameter of the outer call and is gone when the case
    // runs. The setting and the key belong to the test body, so references to them still hold.
    return [&, with_key](SyncDevice& d) {
      d.put_setting("sync.cloud", cloud);
      d.put_secret("sync-cloud-token", "0123456789abcdef0123456789abcdef");
      // The token without this key gives "locked"; with both the device is ready and "idle".
      if (with_key) d.put_secret("sync-dek", key);
    };
  };
  const Case cases[] = {
      {"not configured, with the notice of a removed bucket",
       [](SyncDevice& d) { d.put_setting("sync.notice", R"("bucket_removed")"); }, publish_sync_status,
       R"({"state":"disabled","lastSyncAt":null,"lastError":null,"lastReport":null,"account":null,"notice":"bucket_removed","keyring":null,"lastErrorKind":null,"waitingFrom":[]})"},
      {"locked", configured(false), publish_sync_status,
       R"({"state":"locked","lastSyncAt":null,"lastError":null,"lastReport":null,"account":"acct000000000001","notice":null,"keyring":null,"lastErrorKind":null,"waitingFrom":[]})"},
      {"ready after being off", configured(true), publish_sync_status,
       R"({"state":"idle","lastSyncAt":null,"lastError":null,"lastReport":null,"account":"acct000000000001","notice":null,"keyring":null,"lastErrorKind":null,"waitingFrom":[]})"},
      {"ready while offline keeps offline and its error",
       [&](SyncDevice& d) {
         // Made ready first and then failed, so the status published afterwards meets an offline
         // state. It has to keep that state and its error rather than turn to "idle".
         configured(true)(d);
         publish_sync_failure(d.app, "network error: down", true, "network");
       },
       publish_sync_status,
       R"({"state":"offline","lastSyncAt":null,"lastError":"network error: down","lastReport":null,"account":"acct000000000001","notice":null,"keyring":null,"lastErrorKind":"network","waitingFrom":[]})"},
      {"a token missing from the store", [&](SyncDevice& d) { d.put_setting("sync.cloud", cloud); },
       publish_sync_status,
       R"({"state":"error","lastSyncAt":null,"lastError":"sync code missing from the OS keyring; turn sync on again","lastReport":null,"account":null,"notice":null,"keyring":null,"lastErrorKind":"sync_code_missing","waitingFrom":[]})"},
      {"a failure that is not transient", [](SyncDevice&) {},
       [](App& app) { publish_sync_failure(app, "storage error: HTTP 400", false); },
       R"({"state":"error","lastSyncAt":null,"lastError":"storage error: HTTP 400","lastReport":null,"account":null,"notice":null,"keyring":null,"lastErrorKind":null,"waitingFrom":[]})"},
      {"a success clears the error and stamps the wall time",
       [](SyncDevice& d) { publish_sync_failure(d.app, "network error: down", true, "network"); },
       [](App& app) {
         // The report's fields in order: 2 pulled, 1 pushed, 0 conflicts, compacted, 0 pictures
         // pulled, 3 pictures pushed.
         publish_sync_success(app, {2, 1, 0, true, 0, 3});
       },
       R"({"state":"idle","lastSyncAt":1765800000000,"lastError":null,"lastReport":{"pulled":2,"pushed":1,"conflicts":0,"compacted":true,"picturesPulled":0,"picturesPushed":3},"account":null,"notice":null,"keyring":null,"lastErrorKind":null,"waitingFrom":[]})"},
  };
  // A build with a service: without one, sync that is off says that first.
  test::SyncUrl url("http://127.0.0.1:9");
  for (const auto& c : cases) {
    SyncDevice device(kDeviceA);
    // Some arrangements publish a failure of their own, so the statuses are emptied after this and
    // before the action.
    c.arrange(device);
    (void)device.statuses();
    c.act(device.app);
    // Compares the whole list, so an action that published twice would fail as well as one with
    // the wrong text.
    EXPECT_EQ(device.statuses(), std::vector<std::string>{c.payload}) << c.name;
    EXPECT_EQ(device.call("sync_status"), "ok " + c.payload) << c.name << ": the command answers the status in memory";
  }
}

// No loop is started here: the test calls sync_pass itself, so each read of the keyring can be put
// down to one call.
TEST(SyncKeyring, AKeyringInTheWayIsToldApartFromAMissingCodeAndAClosedOneWaitsForTryAgain) {
  using Kind = platform::CredentialError::Kind;
  const std::string cloud = R"({"account":"acct000000000001","endpoint":"http://127.0.0.1:9"})";
  struct Case {
    std::string name;
    Kind kind;
    std::string word;
    bool held;  // the loop's passes leave the keyring alone until the user tries again
  };
  const Case cases[] = {
      {"a dismissed prompt", Kind::cancelled, "cancelled", true},
      {"a prompt nobody answered in time", Kind::locked, "locked", true},
      {"no store on the desktop", Kind::unavailable, "unavailable", false},
  };
  for (const auto& c : cases) {
    SyncDevice device(kDeviceA);
    device.put_setting("sync.cloud", cloud);
    device.put_secret("sync-cloud-token", "0123456789abcdef0123456789abcdef");
    // The token was stored first and stays stored; only reading it fails. That is what the status
    // must tell apart from a code that is missing.
    device.keyring->fail({.get = platform::CredentialError(c.kind, "the store's words")});
    publish_sync_status(device.app);
    const std::string error = "could not read OS keyring: the store's words";
    EXPECT_EQ(device.statuses(),
              std::vector<std::string>{R"({"state":"keyring","lastSyncAt":null,"lastError":")" + error +
                                       R"(","lastReport":null,"account":null,"notice":null,)"
                                       R"("keyring":")" +
                                       c.word + R"(","lastErrorKind":null,"waitingFrom":[]})"})
        << c.name;
    EXPECT_EQ(device.call("sync_code"), R"(rejected {"code":"keyring","message":")" + error + R"("})") << c.name;

    // Counted after the status and sync_code have done their reads, so a difference below comes
    // from the pass alone.
    const int asked = device.keyring->calls().get;
    EXPECT_EQ(sync_pass(device.app).kind, PassOutcome::Kind::NotReady) << c.name;
    // After a dismissed or unanswered prompt the pass leaves the store alone and the count stays.
    // An unavailable store raises no prompt, so the pass asks again and the count grows by one.
    EXPECT_EQ(device.keyring->calls().get, c.held ? asked : asked + 1) << c.name;

    device.keyring->fail({});
    (void)device.statuses();
    // Counts as the user trying again and lifts the hold. With no loop running it starts no pass,
    // so the next one is made by hand below.
    EXPECT_EQ(device.call("sync_now"), "ok null") << c.name;
    if (c.held) {
      EXPECT_EQ(device.status()["keyring"], json::Value("waiting")) << c.name << ": trying again";
    }
    // Not ready for another reason now: the token can be read, but there is no "sync-dek" entry,
    // so the state becomes "locked".
    EXPECT_EQ(sync_pass(device.app).kind, PassOutcome::Kind::NotReady) << c.name;
    EXPECT_EQ(device.status()["state"], json::Value("locked")) << c.name << ": the code was there all along";
    EXPECT_EQ(device.status()["keyring"], json::Value(nullptr)) << c.name;
    EXPECT_EQ(device.secret("sync-cloud-token"), "0123456789abcdef0123456789abcdef") << c.name;
  }
}

TEST(StartSync, StartUpDoesNotWaitForTheKeyringAndTheStatusFollowsOnceItAnswers) {
  SyncDevice device(kDeviceA);
  device.put_setting("sync.cloud", R"({"account":"acct000000000001","endpoint":"http://127.0.0.1:9"})");
  device.put_secret("sync-cloud-token", "0123456789abcdef0123456789abcdef");
  std::mutex m;
  std::condition_variable changed;
  bool asked = false;
  bool unlocked = false;
  // Holds the keyring read inside the store, as an unanswered prompt would. Since unlocked stays
  // true once set, any later read passes straight through.
  device.keyring->before_get([&] {
    std::unique_lock lock(m);
    asked = true;
    changed.notify_all();
    changed.wait(lock, [&] { return unlocked; });
  });
  // That this call returns is part of the test: a start-up that read the keyring on this thread
  // would hang here, because unlocked is set further down.
  start_sync(device.app);
  {
    // The read waits on "cv-sync", as on an unlock prompt, while start-up has gone on.
    std::unique_lock lock(m);
    // The condition is checked before sleeping, so a read that began before this line is not
    // missed.
    ASSERT_TRUE(changed.wait_for(lock, kPatience, [&] { return asked; }));
  }
  EXPECT_EQ(device.status()["state"], json::Value("keyring"));
  EXPECT_EQ(device.status()["keyring"], json::Value("waiting"));
  EXPECT_EQ(device.call("sync_status"),
            R"(ok {"state":"keyring","lastSyncAt":null,"lastError":null,"lastReport":null,"account":null,)"
            R"("notice":null,"keyring":"waiting","lastErrorKind":null,"waitingFrom":[]})");
  {
    // Changed under the lock, so the change cannot fall between the reader's check and its going
    // to sleep, where the notification would be lost.
    std::lock_guard lock(m);
    unlocked = true;
  }
  changed.notify_all();
  // The token is there but no data key was stored, so the answer from the keyring leads to
  // "locked".
  ASSERT_TRUE(eventually([&] { return device.sync().status.get().state == "locked"; }));
  EXPECT_EQ(device.status()["keyring"], json::Value(nullptr));
  EXPECT_EQ(device.status()["account"], json::Value("acct000000000001"));
}

TEST(SyncDeviceName, TheHostnameFileThenTheEnvironmentThenAWord) {
  struct Case {
    std::string name;
    std::optional<std::string> file;
    std::map<std::string, std::string> env;
    std::string device;
  };
  // Only the file's text is trimmed, and a file left blank by that counts as no file. A variable
  // is taken as it stands, even when empty, and is passed over when it is unset or not UTF-8.
  const Case cases[] = {
      {"the file, trimmed", "  studio-pc\n", {{"COMPUTERNAME", "other"}}, "studio-pc"},
      {"a blank file: COMPUTERNAME as it stands", " \n\t", {{"COMPUTERNAME", " desk "}, {"HOSTNAME", "h"}}, " desk "},
      {"an empty COMPUTERNAME is taken", std::nullopt, {{"COMPUTERNAME", ""}, {"HOSTNAME", "h"}}, ""},
      {"COMPUTERNAME that is not UTF-8: HOSTNAME", std::nullopt, {{"COMPUTERNAME", "\xff"}, {"HOSTNAME", "h"}}, "h"},
      {"nothing at all", std::nullopt, {}, "device"},
  };
  for (const auto& c : cases) {
    cv::testing::TempDir dir;
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the name is read.
    if (c.file) std::ofstream(dir / "hostname") << *c.file;
    // Answers from the case's table, so variables set on the machine running the test play no
    // part.
    const EnvLookup env = [&](std::string_view name) -> std::optional<std::string> {
      auto it = c.env.find(std::string(name));
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(sync_device_name(dir / "hostname", env), c.device) << c.name;
  }
}

TEST(StartSync, AnyJsonInTheOldBucketSettingRemovesTheOldSetupAndTextThatIsNotJsonNothing) {
  struct Case {
    std::string name;
    std::string stored;
    bool removed;
  };
  const Case cases[] = {
      {"null", "null", true}, {"an object", R"({"bucket":"b"})", true}, {"not JSON", "{bucket", false}};
  test::SyncUrl url("http://127.0.0.1:9");
  for (const auto& c : cases) {
    cv::testing::LogCapture log;
    SyncDevice device(kDeviceA);
    // The old setup has four parts: two settings here and two keyring entries below. The removal
    // has to clear all of them, or none when the stored text is not JSON.
    device.put_setting("sync.config", c.stored);
    device.put_setting("sync.seq", "7");
    device.put_secret("sync-s3-secret", "s3");
    device.put_secret("sync-dek", sync::encode_cached_key(sync::Key::random()));
    {
      // The block gives the connection lock back before execute() takes it again.
      auto guard = core::lock_connection(device.state().db);
      ASSERT_TRUE(notes::create_note(guard->connection(), device.state().clock, "t", "b"));
    }
    // Makes the note look uploaded already, so a dirty note after start-up can only come from the
    // removal marking it for upload again.
    device.execute("UPDATE notes SET dirty = 0");
    start_sync(device.app);
    // The removal touches the keyring, so "cv-sync" does it before its status read with the keyring.
    const auto published = [&] {
      // Counts without clearing what the shell recorded, unlike statuses(), so the payloads can
      // still be read further down.
      return std::ranges::count(device.shell.emitted(), std::string("sync://status"),
                                &shell::headless::RecordedEmit::event);
    };
    // Start-up publishes once and "cv-sync" again after its keyring read, so at two the removal is
    // over. The manual clock stands still, so no pass adds a third.
    ASSERT_TRUE(eventually([&] { return published() == 2; })) << c.name;
    const bool removed = c.removed;
    EXPECT_EQ(device.setting("sync.config"), removed ? "absent" : c.stored) << c.name;
    EXPECT_EQ(device.setting("sync.seq"), removed ? "absent" : "7") << c.name;
    EXPECT_EQ(device.number("SELECT COUNT(*) FROM notes WHERE dirty = 1"), removed ? 1 : 0) << c.name;
    EXPECT_EQ(device.setting("sync.notice"), removed ? R"("bucket_removed")" : "absent") << c.name;
    EXPECT_EQ(device.secret("sync-s3-secret").has_value(), !removed) << c.name;
    EXPECT_EQ(device.secret("sync-dek").has_value(), !removed) << c.name;
    const auto statuses = device.statuses();
    ASSERT_EQ(statuses.size(), 2u) << c.name;
    EXPECT_EQ(json::Value::parse(statuses.back())["notice"],
              removed ? json::Value("bucket_removed") : json::Value(nullptr))
        << c.name;
    // Exactly one such line, so a removal that logged twice would fail too.
    const bool logged = std::ranges::count(log.lines, std::string("INFO corvantis_lib::sync removed the old own-bucket "
                                                                  "sync setup; sync now uses Corvantis Cloud")) == 1;
    EXPECT_EQ(logged, removed) << c.name;
  }
}

}  // namespace
}  // namespace cv::app
