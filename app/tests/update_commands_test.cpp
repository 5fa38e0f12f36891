// The updater's status, check and install through the dispatcher, with the
// fake updater service and the headless shell's tray and events.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "config/shell_config.hpp"
#include "cv/core/settings.hpp"
#include "cv/platform/fake/platform.hpp"
#include "cv/testing/log_capture.hpp"
#include "cv/testing/wait.hpp"
#include "cv/updater/fake/updater.hpp"
#include "kernel/commands.hpp"
#include "kernel/program.hpp"
#include "test_shell.hpp"
#include "tray/tray.hpp"
#include "updater/updater.hpp"

namespace cv::app {
namespace {

using namespace std::chrono_literals;
using Capture = cv::testing::LogCapture;
using cv::testing::eventually;
using Strings = std::vector<std::string>;
using records::UpdateStatus;

// The wall clock stands still at this value, so it appears unchanged as "checkedAt" in the
// expected statuses.
constexpr std::int64_t kNowMs = 1'700'000'000'000;

// Builds a newer release as the update service would report it. The manifest text must be valid
// JSON, as the parse result is dereferenced unchecked; it is where the translated notes come from,
// and the default has none.
updater::Release release_of(std::string version, std::string manifest_text = "{}") {
  updater::Release r;
  r.version = std::move(version);
  r.notes = "Fixes";
  // Reads the version from the release, because the parameter was moved from two lines earlier.
  r.url = "https://download.corvantis.app/corvantis-" + r.version;
  r.signature = "SIG";
  r.manifest = *json::parse(manifest_text);
  return r;
}

// A whole program on the headless shell with an updater that answers as told. A test sets the
// fake's answer, sends a command through the dispatcher as a page would, and compares four things:
// the answer, the status events, the log and the fake's counters.
class UpdateCommands : public ::testing::Test {
 protected:
  UpdateCommands() {
    // The windows exist first, then the program's state and its commands, and the tray comes last,
    // since its texts need the language sources handed over with the services.
    for (const auto& w : shell_config().windows) EXPECT_TRUE(shell.create_window(w));
    ProgramServices services{{platform::fake::make_platform().platform, clock,
                              LanguageSources{[this](const char* name) -> std::optional<std::string> {
                                                // Only LANG is answered, and from the member itself,
                                                // so a test changes the language by assigning to it.
                                                // The list of system languages stays empty.
                                                return name == std::string_view("LANG") ? std::optional(lang)
                                                                                        : std::nullopt;
                                              },
                                              [] { return Strings{}; }}}};
    services.updater = fake;
    // A restart is recorded instead of done, and the returned text counts as the reason it failed.
    // An install that succeeds therefore still ends here in a rejection with "update_restart".
    services.restart = [this](const std::filesystem::path& program) {
      restarts.push_back(program.string());
      return std::string("recorded");
    };
    manage_program(app, std::move(*core::Database::open(":memory:", {})), "dev", "/tmp", std::move(services));
    register_commands(dispatcher);
    EXPECT_TRUE(build_tray(app, shell_config(), false));
  }
  // The background thread uses the members below, so it has to end before they are destroyed.
  ~UpdateCommands() override { stop_updater_thread(updates()); }

  AppState& state() { return *app.state(); }
  UpdateState& updates() { return app.module_state<UpdateState>(); }

  // Answers "ok <json>" or "rejected <json>".
  std::string call(std::string_view name, std::string args = "{}") { return await(start(name, std::move(args))); }
  std::future<shell::Answer> start(std::string_view name, std::string args = "{}") {
    // Shared, because the responder keeps it after this function has returned and may answer from
    // another thread.
    auto promise = std::make_shared<std::promise<shell::Answer>>();
    auto answer = promise->get_future();
    shell::CommandRequest request{
        std::string(name), std::move(args), "main", "app://localhost",
        shell::Responder(std::string(name), [promise](shell::Answer a) { promise->set_value(a); })};
    // True only says that the dispatcher took the request; the outcome comes through the future.
    EXPECT_TRUE(dispatcher(request));
    return answer;
  }
  static std::string await(std::future<shell::Answer> answer) {
    // A command that never answers becomes a plain text after 10 s, so the test fails in a
    // comparison and does not hang.
    if (answer.wait_for(10s) != std::future_status::ready) return "no answer";
    const shell::Answer a = answer.get();
    return (a.ok ? "ok " : "rejected ") + a.json;
  }
  // The status of every "update://status" sent since the last call.
  Strings statuses() {
    // Reading clears every recorded event, those of other names too. Tests therefore also call
    // this without using the result, to drop what came before.
    Strings out;
    for (const auto& e : shell.emitted()) {
      if (e.event != "update://status") continue;
      auto doc = *json::parse(e.payload);
      out.push_back(json::dump(doc["status"]));
    }
    shell.clear_emitted();
    return out;
  }
  // Reads the state directly, without a command that could change it or add to the log.
  std::string status() { return json::to_json(update_status_snapshot(updates())); }
  Strings first_tray_items() {
    Strings out;
    // The tray must have been built; it is dereferenced without a check.
    const auto tray = shell.tray(kMainTray);
    for (const auto& item : tray->menu.items) {
      if (auto* t = std::get_if<shell::TrayTextItem>(&item)) out.push_back(t->id + ": " + t->text);
      else if (std::holds_alternative<shell::TraySeparator>(item)) out.emplace_back("--");
      else out.emplace_back("check");
      // Two entries are enough to tell whether the update entry and its separator lead the menu.
      if (out.size() == 2) break;
    }
    return out;
  }
  // Puts a release where a successful check would leave it, so an install can be tested without a
  // check and without its status events.
  void keep(const updater::Release& r) {
    updates().pending.with([&](std::optional<updater::Release>& p) { p = r; });
  }

  std::string lang = "en_US.UTF-8";
  std::shared_ptr<updater::fake::FakeUpdater> fake = std::make_shared<updater::fake::FakeUpdater>();
  Strings restarts;
  // The app holds references to the shell and the runtime, and the dispatcher one to the app.
  // Members are destroyed in reverse order, so these must stay declared before their users.
  shell::headless::HeadlessShell shell{test::headless_options()};
  rt::Runtime runtime{rt::RuntimeOptions{2, 4}};
  std::shared_ptr<ManualWallClock> clock = std::make_shared<ManualWallClock>(kNowMs);
  App app{shell, runtime};
  Dispatcher dispatcher{app, "app://localhost"};
};

TEST(UpdateSettings, AutoCheckIsOnUnlessStoredAsFalse) {
  struct Case {
    std::string name;
    std::optional<std::string> stored;
    bool auto_check;
  };
  // Only a stored false switches the check off. A value of the wrong type, like the text "no",
  // falls back to on, the same as no setting.
  const Case cases[] = {
      {"absent", std::nullopt, true},
      {"false", "false", false},
      {"true", "true", true},
      {"the text no", "\"no\"", true},
  };
  for (const auto& c : cases) {
    // A new database for each case, so that no value is left over from the one before.
    auto db = core::Database::open(":memory:", {});
    auto guard = core::lock_connection(*db);
    if (c.stored) {
      ASSERT_TRUE(core::put_setting_text(guard->connection(), "update.auto_check", *c.stored));
    }
    EXPECT_EQ(load_update_settings(guard->connection()), c.auto_check) << c.name;
  }
}

TEST_F(UpdateCommands, StatusAfterStartAndTheAutoCheckSwitch) {
  EXPECT_EQ(call("update_status"),
            R"(ok {"currentVersion":"0.9.0","autoCheck":true,"status":{"state":"idle"},"configured":true})");
  shell.clear_emitted();
  // The command's answer and the event to the pages carry the same text, so one constant serves
  // both comparisons.
  const std::string off = R"({"currentVersion":"0.9.0","autoCheck":false,"status":{"state":"idle"},"configured":true})";
  EXPECT_EQ(call("update_set_auto", R"({"enabled":false})"), "ok " + off);
  {
    auto guard = core::lock_connection(state().db);
    EXPECT_EQ(*core::get_setting_text(guard->connection(), "update.auto_check"), "false");
  }
  const auto emitted = shell.emitted();
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0].event, "update://status");
  EXPECT_EQ(emitted[0].payload, off);

  // A store that fails changes neither the switch nor the pages.
  shell.clear_emitted();
  {
    auto guard = core::lock_connection(state().db);
    // Makes every insert into the settings fail, while deleting still works.
    ASSERT_TRUE(guard->connection().execute_batch(
        "CREATE TRIGGER no_settings BEFORE INSERT ON settings BEGIN SELECT RAISE(ABORT, 'read-only'); END"));
    // With the row gone, the next store has to insert it and so meets the trigger.
    ASSERT_TRUE(guard->connection().execute_batch("DELETE FROM settings WHERE key = 'update.auto_check'"));
  }
  const std::string answer = call("update_set_auto", R"({"enabled":true})");
  EXPECT_EQ(answer.rfind(R"(rejected {"code":"internal","message":"database error: )", 0), 0u) << answer;
  // Still false from the first half of the test: the switch in memory follows the store only when
  // that succeeded, so the two cannot disagree.
  EXPECT_FALSE(updates().auto_check.get());
  EXPECT_TRUE(shell.emitted().empty());
}

TEST_F(UpdateCommands, TheTrayIsRebuiltOnlyOnEnteringOrLeavingAvailable) {
  struct Step {
    UpdateStatus status;
    bool rebuilds;
  };
  // Only crossing into or out of Available counts. Moving from 0.9.1 to 0.9.2 stays inside it and
  // rebuilds nothing, while starting the download leaves it and does.
  const Step steps[] = {
      {{UpdateStatus::Checking{}}, false},
      {{UpdateStatus::Available{"0.9.1", {}, {}, {}}}, true},
      {{UpdateStatus::Available{"0.9.2", {}, {}, {}}}, false},
      {{UpdateStatus::Downloading{"0.9.2", 0, {}}}, true},
      {{UpdateStatus::Installing{"0.9.2"}}, false},
      {{UpdateStatus::Error{"failed", "0.9.2"}}, false},
  };
  // Each step switches the language first: a rebuilt menu speaks the new one.
  bool french = false;
  for (const auto& s : steps) {
    french = !french;
    lang = french ? "fr_FR.UTF-8" : "en_US.UTF-8";
    const std::string before = json::to_json(s.status);
    set_update_status(app, s.status);
    // The quit entry is last in every menu, so it can be found whether or not an update entry
    // leads.
    const auto quit = [&] {
      const auto tray = shell.tray(kMainTray);
      return std::get<shell::TrayTextItem>(tray->menu.items.back()).text;
    };
    // The entry speaks the new language exactly when the menu was rebuilt, so one comparison
    // covers both outcomes. In the first step the language turns French, Checking rebuilds nothing
    // and the entry is still English, as expected.
    EXPECT_EQ(quit() == (french ? "Quitter Corvantis" : "Quit Corvantis"), s.rebuilds) << before;
    if (!s.rebuilds) {
      // Not rebuilt: back to the language the menu speaks, for the next step.
      french = !french;
      lang = french ? "fr_FR.UTF-8" : "en_US.UTF-8";
    }
  }
}

TEST_F(UpdateCommands, AnAvailableUpdateLeadsTheTrayInTheUILanguage) {
  EXPECT_EQ(first_tray_items(), (Strings{"quick-note: New Quick Note", "notes: Notes"}));
  lang = "fr_FR.UTF-8";
  set_update_status(app, UpdateStatus{UpdateStatus::Available{"1.4.0", {}, {}, {}}});
  EXPECT_EQ(first_tray_items(), (Strings{"update: Mettre à jour vers 1.4.0…", "--"}));
  // The window is hidden first, and the record of that dropped, so that showing it can only come
  // from the click.
  ASSERT_TRUE(shell.window_action(kMainWindow, shell::WindowAction::hide));
  shell.take_window_calls();
  ASSERT_TRUE(shell.click_tray(kMainTray, "update"));
  const Strings calls = shell.take_window_calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "show main"), calls.end()) << ::testing::PrintToString(calls);
  // The entry only opens the window; installing is left to a command of its own.
  EXPECT_EQ(fake->installs(), 0);
  // Leaving Available takes the entry and its separator away again, and the rebuilt menu is in
  // French throughout.
  set_update_status(app, UpdateStatus{UpdateStatus::Checking{}});
  EXPECT_EQ(first_tray_items(), (Strings{"quick-note: Nouvelle note rapide", "notes: Notes"}));
}

TEST_F(UpdateCommands, ChecksEndInTheirStatusAndLogRecord) {
  struct Case {
    std::string name;
    // Three kinds of outcome: a release, an empty optional for nothing newer, and an error.
    updater::Result<std::optional<updater::Release>> outcome;
    std::string status;
    Strings log;
  };
  // The order of the rows matters, because a found release is kept from one to the next. The same
  // unreachable endpoint names no version in the first row and 0.9.1 in the last. Translations
  // that are not texts are dropped one by one: "ja":7 disappears while "de" and "en" stay. A
  // release without a package for this platform counts as up to date, not as an error.
  const Case cases[] = {
      {"an unreachable endpoint before any release was kept",
       cv::unexpected(updater::Error{updater::ErrorKind::no_manifest, std::string(updater::kNoManifestText)}),
       R"({"state":"error","message":"Could not fetch a valid release JSON from the remote","version":null,"unwritableFolder":null,"reason":"update_unreachable"})",
       {"WARN corvantis_lib::updater update check failed error=Could not fetch a valid release JSON from the remote"}},
      {"no newer release", std::optional<updater::Release>(), R"({"state":"upToDate","checkedAt":1700000000000})", {}},
      {"a newer release",
       std::optional(release_of("0.9.1")),
       R"({"state":"available","version":"0.9.1","notes":"Fixes","notesVi":null,"notesI18n":{}})",
       {"INFO corvantis_lib::updater update available version=0.9.1"}},
      {"translated notes, some not texts",
       std::optional(release_of("0.9.1", R"({"notes_vi":5,"notes_i18n":{"en":"Fixes","ja":7,"de":"Korrekturen"}})")),
       R"({"state":"available","version":"0.9.1","notes":"Fixes","notesVi":null,"notesI18n":{"de":"Korrekturen","en":"Fixes"}})",
       {"INFO corvantis_lib::updater update available version=0.9.1"}},
      {"notes in Vietnamese, translations as one text",
       std::optional(release_of("0.9.1", R"({"notes_vi":"Sửa lỗi","notes_i18n":"Fixes"})")),
       R"({"state":"available","version":"0.9.1","notes":"Fixes","notesVi":"Sửa lỗi","notesI18n":{}})",
       {"INFO corvantis_lib::updater update available version=0.9.1"}},
      {"no package for this platform",
       cv::unexpected(updater::Error{updater::ErrorKind::no_platform_package, "the platform is not listed"}),
       R"({"state":"upToDate","checkedAt":1700000000000})",
       {"INFO corvantis_lib::updater newest release has no package for this platform"}},
      // The release the earlier checks kept is still named, so the pages keep offering it.
      {"an unreachable endpoint",
       cv::unexpected(updater::Error{updater::ErrorKind::no_manifest, std::string(updater::kNoManifestText)}),
       R"({"state":"error","message":"Could not fetch a valid release JSON from the remote","version":"0.9.1","unwritableFolder":null,"reason":"update_unreachable"})",
       {"WARN corvantis_lib::updater update check failed error=Could not fetch a valid release JSON from the remote"}},
  };
  for (const auto& c : cases) {
    fake->answer_checks(c.outcome);
    // Drops the events of the previous row.
    statuses();
    Capture log;
    EXPECT_EQ(call("update_check"),
              R"(ok {"currentVersion":"0.9.0","autoCheck":true,"status":)" + c.status + R"(,"configured":true})")
        << c.name;
    EXPECT_EQ(log.lines, c.log) << c.name;
    // Exactly two events for each check: the start and the result. The result is the same status
    // that the answer carried.
    EXPECT_EQ(statuses(), (Strings{R"({"state":"checking"})", c.status})) << c.name;
  }
  // The release of the last check that found one is still kept after the failure.
  const auto kept = updates().pending.get();
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->version, "0.9.1");
  // One piece of 1000 bytes of 1000, then the path of the installed program.
  fake->answer_installs({{1000}, 1000, std::filesystem::path("/opt/corvantis/corvantis")});
  (void)call("update_install");
  // The install takes the kept release, although the last check failed.
  EXPECT_EQ(fake->installed_versions(), Strings{"0.9.1"});
}

TEST_F(UpdateCommands, InstallReportsProgressByWholePercent) {
  struct Case {
    std::string name;
    std::vector<std::uint64_t> pieces;
    std::optional<std::uint64_t> total;
    Strings statuses;
  };
  const std::string v = R"("version":"0.9.1")";
  // A status goes out when the whole percentage changes. Of 1000 bytes, 4 are still 0 % and send
  // nothing, 10 are 1 %, and 1000 are 100 %. The opening status with 0 bytes and no total comes
  // before the size is known. Without a size no progress follows it. With a size of 0 no
  // percentage can be formed, and each piece is reported.
  const Case cases[] = {
      {"known size",
       {4, 6, 990},
       1000,
       {R"({"state":"downloading",)" + v + R"(,"downloaded":0,"total":null})",
        R"({"state":"downloading",)" + v + R"(,"downloaded":10,"total":1000})",
        R"({"state":"downloading",)" + v + R"(,"downloaded":1000,"total":1000})",
        R"({"state":"installing",)" + v + "}"}},
      {"no size",
       {4, 6, 990},
       std::nullopt,
       {R"({"state":"downloading",)" + v + R"(,"downloaded":0,"total":null})", R"({"state":"installing",)" + v + "}"}},
      {"size 0 with a body",
       {1, 1},
       0,
       {R"({"state":"downloading",)" + v + R"(,"downloaded":0,"total":null})",
        R"({"state":"downloading",)" + v + R"(,"downloaded":1,"total":0})",
        R"({"state":"downloading",)" + v + R"(,"downloaded":2,"total":0})", R"({"state":"installing",)" + v + "}"}},
  };
  // Kept once for all three rows: an install does not use the release up, and the failed restart
  // leaves a status from which the next install may start.
  keep(release_of("0.9.1"));
  for (const auto& c : cases) {
    fake->answer_installs({c.pieces, c.total, std::filesystem::path("/opt/corvantis/corvantis")});
    statuses();
    Capture log;
    restarts.clear();
    // The rejection comes from the recorded restart; the download and the installation themselves
    // went through.
    EXPECT_EQ(
        call("update_install"),
        R"(rejected {"code":"update_failed","message":"the update was installed, but starting it failed: recorded",)"
        R"("reason":"update_restart","values":{}})")
        << c.name;
    Strings seen = statuses();
    // Removing the last element of an empty list is undefined, so this has to stop the test first.
    ASSERT_FALSE(seen.empty());
    seen.pop_back();  // the error of the recorded restart
    EXPECT_EQ(seen, c.statuses) << c.name;
    // The program started is the one at the path the installation returned.
    EXPECT_EQ(restarts, Strings{"/opt/corvantis/corvantis"}) << c.name;
    EXPECT_EQ(log.lines, (Strings{"INFO corvantis_lib::updater update installed; restarting version=0.9.1",
                                  "INFO corvantis_lib::dispatch command failed reason=update_restart "
                                  "detail=the update was installed, but starting it failed: recorded"}))
        << c.name;
  }
}

TEST_F(UpdateCommands, InstallRefusalsAndFailures) {
  // Nothing kept yet: refused without a status or a record.
  Capture log;
  EXPECT_EQ(call("update_install"),
            R"(rejected {"code":"update_failed","message":"no update to install; check for updates first",)"
            R"("reason":"update_nothing","values":{}})");
  // A refusal leaves the status alone; only an attempt that really began may end in an error
  // status.
  EXPECT_EQ(status(), R"({"state":"idle"})");

  keep(release_of("0.9.1"));
  // A release is kept now, so the refusal that follows is due to the running check alone.
  set_update_status(app, UpdateStatus{UpdateStatus::Checking{}});
  EXPECT_EQ(call("update_install"),
            R"(rejected {"code":"update_failed","message":"an update is already in progress","reason":"update_busy",)"
            R"("values":{}})");
  EXPECT_EQ(status(), R"({"state":"checking"})");
  // Only the refusals' English, which the pages word from their reasons.
  EXPECT_EQ(log.lines,
            (Strings{"INFO corvantis_lib::dispatch command failed reason=update_nothing detail=no update to install; "
                     "check for updates first",
                     "INFO corvantis_lib::dispatch command failed reason=update_busy detail=an update is already in "
                     "progress"}));
  log.lines.clear();

  // Replaces Checking, which would refuse the install as busy.
  set_update_status(app, UpdateStatus{UpdateStatus::Available{"0.9.1", {}, {}, {}}});
  fake->answer_installs(
      {{10}, 10, cv::unexpected(updater::Error{updater::ErrorKind::signature, "The signature verification failed"})});
  // The second attempt shows that an error status does not block a retry and that the release is
  // still kept. The counter proves that each attempt reached the updater.
  for (int attempt = 1; attempt <= 2; ++attempt) {
    EXPECT_EQ(
        call("update_install"),
        R"(rejected {"code":"update_failed","message":"The signature verification failed","reason":"update_signature",)"
        R"("values":{}})");
    EXPECT_EQ(
        status(),
        R"({"state":"error","message":"The signature verification failed","version":"0.9.1","unwritableFolder":null,)"
        R"("reason":"update_signature"})");
    EXPECT_EQ(fake->installs(), attempt);
  }
  const std::string failed =
      "WARN corvantis_lib::updater update install failed error=The signature verification failed";
  const std::string worded =
      "INFO corvantis_lib::dispatch command failed reason=update_signature detail=The signature verification failed";
  // Two records for each attempt: the updater's warning and the dispatcher's note about the
  // rejected command.
  EXPECT_EQ(log.lines, (Strings{failed, worded, failed, worded}));
  // After a failed signature nothing may be started.
  EXPECT_TRUE(restarts.empty());

  // A folder the user may not write is named apart, for the pages to say so in their language.
  fake->answer_installs({{},
                         std::nullopt,
                         cv::unexpected(updater::Error{updater::ErrorKind::install, "cannot update in /usr/local/bin",
                                                       "/usr/local/bin"})});
  EXPECT_EQ(call("update_install"), R"(rejected {"code":"update_failed","message":"cannot update in /usr/local/bin",)"
                                    R"("reason":"update_install","values":{}})");
  // The folder travels in the status alone; the values of the rejection stay empty.
  EXPECT_EQ(status(), R"({"state":"error","message":"cannot update in /usr/local/bin","version":"0.9.1",)"
                      R"("unwritableFolder":"/usr/local/bin","reason":"update_install"})");
}

TEST_F(UpdateCommands, WhileDownloadingACheckOrAnotherInstallChangesNothing) {
  keep(release_of("0.9.1"));
  // This error is what the first install ends with once it is let go, so no restart comes into the
  // test.
  fake->answer_installs({{}, std::nullopt, cv::unexpected(updater::Error{updater::ErrorKind::download, "cut"})});
  // From here a call into the fake stays inside until it is let go, which freezes the install in
  // its downloading state.
  fake->hold();
  auto first = start("update_install");
  // Waiting until the call is inside makes the order certain; otherwise the check below could come
  // first and win.
  ASSERT_TRUE(eventually([&] { return fake->entered() == 1; }));
  const std::string downloading = R"({"state":"downloading","version":"0.9.1","downloaded":0,"total":null})";
  statuses();
  Capture log;
  // A check during a download is not refused. It answers with the status as it is and does not
  // reach the updater.
  EXPECT_EQ(call("update_check"),
            R"(ok {"currentVersion":"0.9.0","autoCheck":true,"status":)" + downloading + R"(,"configured":true})");
  EXPECT_EQ(call("update_install"),
            R"(rejected {"code":"update_failed","message":"an update is already in progress","reason":"update_busy",)"
            R"("values":{}})");
  // Neither call may send an event, or the pages would lose sight of the running download.
  EXPECT_TRUE(statuses().empty());
  EXPECT_EQ(log.lines,
            Strings{"INFO corvantis_lib::dispatch command failed reason=update_busy detail=an update is already in "
                    "progress"});
  fake->let_go();
  EXPECT_EQ(await(std::move(first)),
            R"(rejected {"code":"update_failed","message":"cut","reason":"update_download","values":{}})");
  EXPECT_EQ(fake->installs(), 1);
  // The check was turned away before the service, not merely hidden from the pages.
  EXPECT_EQ(fake->checks(), 0);
}

TEST_F(UpdateCommands, RacingChecksAndInstallsGiveOneDownload) {
  keep(release_of("0.9.1"));
  fake->answer_installs({{}, std::nullopt, cv::unexpected(updater::Error{updater::ErrorKind::download, "cut"})});
  fake->hold();
  std::vector<std::future<shell::Answer>> answers;
  // Eight calls, of which one gets in. It may be an install or a check, depending on which claims
  // the status first, and the others find the updater busy.
  for (int i = 0; i < 4; ++i) {
    answers.push_back(start("update_install"));
    answers.push_back(start("update_check"));
  }
  ASSERT_TRUE(eventually([&] { return fake->entered() == 1; }));
  // The calls that lost the race answer at once; once all seven have, none is left to enter.
  const auto answered = [&] {
    return std::count_if(answers.begin(), answers.end(),
                         [](const auto& a) { return a.wait_for(0s) == std::future_status::ready; });
  };
  EXPECT_TRUE(eventually([&] { return answered() == 7; })) << answered() << " of the seven losing calls answered";
  // Counted while the winner is still held: had a second call got through, it would be inside the
  // fake now as well.
  EXPECT_EQ(fake->entered(), 1);
  fake->let_go();
  for (auto& a : answers) EXPECT_NE(await(std::move(a)), "no answer");
  // The sum is compared because either kind may have won the race.
  EXPECT_EQ(fake->installs() + fake->checks(), 1);
}

TEST_F(UpdateCommands, ABuildWithoutAnUpdateServerOrKeySaysSoAndNeverChecks) {
  // Stands for a build that was given no update source.
  fake->set_configured(false);
  const std::string info =
      R"({"currentVersion":"0.9.0","autoCheck":true,"status":{"state":"idle"},"configured":false})";
  EXPECT_EQ(call("update_status"), "ok " + info);
  statuses();
  Capture log;
  // The check is answered, not rejected, and the status stays idle.
  EXPECT_EQ(call("update_check"), "ok " + info) << "no red error about a server nobody set up";
  // No release is kept either, yet the reason is "update_none" and not "update_nothing", so the
  // missing configuration is looked at first.
  EXPECT_EQ(call("update_install"), R"(rejected {"code":"update_failed","message":"this build gets no updates",)"
                                    R"("reason":"update_none","values":{}})");
  EXPECT_EQ(
      log.lines,
      Strings{"INFO corvantis_lib::dispatch command failed reason=update_none detail=this build gets no updates"});
  EXPECT_EQ(statuses(), Strings{});
  EXPECT_EQ(fake->checks(), 0);
  EXPECT_EQ(fake->installs(), 0);
}

TEST_F(UpdateCommands, TheBackgroundThreadChecksAtItsWakeUpsWhileAutoCheckIsOn) {
  // The round with the check off must come first: the fake's counter is never reset, so 0 is
  // expected and then 2.
  for (bool on : {false, true}) {
    updates().auto_check.with([on](bool& b) { b = on; });
    std::mutex m;
    std::vector<std::int64_t> pauses;
    UpdaterSchedule schedule;
    // Takes the place of real waiting. The first two pauses return at once, and true lets the loop
    // go on, so hours of schedule pass in no time. The lengths are only recorded.
    schedule.pause = [&](std::chrono::seconds d, std::stop_token stop) {
      std::size_t n;
      {
        std::lock_guard lock(m);
        pauses.push_back(d.count());
        n = pauses.size();
      }
      if (n < 3) return true;
      // The third pause lasts until the stop.
      return pause_unless_stopped(std::chrono::hours(1), stop);
    };
    spawn_updater_thread(app, schedule);
    // With the third pause recorded, both wake-ups before it are over and the thread is resting in
    // a pause that only the stop will end.
    ASSERT_TRUE(eventually([&] {
      std::lock_guard lock(m);
      return pauses.size() == 3;
    }));
    const auto started = std::chrono::steady_clock::now();
    // Must come before the round ends, because the thread's schedule refers to the mutex and the
    // list declared in it.
    stop_updater_thread(updates());
    // The pause would last an hour, so ending within 2 s shows that the stop interrupts it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    // Read without the lock, as the thread has ended. The first check comes 30 s after the start,
    // the later ones every 21600 s, which is six hours.
    EXPECT_EQ(pauses, (std::vector<std::int64_t>{30, 21600, 21600}));
    // Three pauses have two wake-ups between them. With the check switched off the thread still
    // keeps its rhythm but asks nothing.
    EXPECT_EQ(fake->checks(), on ? 2 : 0);
    // A new stop source for the next round.
    updates().stop = std::stop_source();
  }
}

}  // namespace
}  // namespace cv::app
