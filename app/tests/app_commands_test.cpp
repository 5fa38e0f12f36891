// The application commands through the dispatcher, as the pages call them.
#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "cv/core/settings.hpp"
#include "cv/testing/log_capture.hpp"
#include "tray/tray.hpp"
#include "windows/windows.hpp"

namespace cv::app {
namespace {

// Each test sends a command name and JSON arguments through the fixture's dispatcher and compares
// the answer as text, which starts with "ok " or "rejected " and goes on with JSON. Then it looks
// for the command's effects where they land: the settings table, the headless shell's windows,
// tray and events, a module's state, or the captured log. Every test starts from a fresh fixture
// with an in-memory database and a clock that moves only when told to. Several tests change the
// fakes or the state first, since the commands read them at the time of the call.
class AppCommands : public test::AppFixture {
 protected:
  // Reads the setting under the connection lock, which the guard releases on return. A failed read
  // and a missing key both give "absent", so an expected value cannot be matched by an error.
  std::string stored(std::string_view key) {
    auto guard = core::lock_connection(state().db);
    auto text = core::get_setting_text(guard->connection(), key);
    return text && *text ? **text : "absent";
  }
};

TEST_F(AppCommands, SettingTheLanguageStoresItTellsEveryWindowAndRebuildsTheTray) {
  // With the preference at "auto", the answer comes from this list: "ja-JP" resolves to "ja".
  system_languages = {"ja-JP"};
  // The tray has to exist before the language changes, because its menu text is compared further
  // down.
  ASSERT_TRUE(build_tray(app, shell_config(), false));
  EXPECT_EQ(call("app_get_language"), R"(ok {"pref":"auto","resolved":"ja"})");

  // Forgets earlier events, so that the count of one below belongs to the language change alone.
  shell.clear_emitted();
  EXPECT_EQ(call("app_set_language", R"({"language":"es"})"), R"(ok {"pref":"es","resolved":"es"})");
  // Settings are kept as JSON text, so the quotes are part of the stored value.
  EXPECT_EQ(stored("ui.language"), R"("es")");
  const auto emitted = shell.emitted();
  ASSERT_EQ(emitted.size(), 1u);
  // No label means that the event is addressed to no single window but to all of them.
  EXPECT_EQ(emitted[0].label, std::nullopt);
  EXPECT_EQ(emitted[0].event, "ui://language");
  EXPECT_EQ(emitted[0].payload, R"({"pref":"es","resolved":"es"})");
  EXPECT_EQ(std::get<shell::TrayTextItem>(shell.tray(kMainTray)->menu.items[0]).text, "Nueva nota rápida");
  EXPECT_EQ(call("app_get_language"), R"(ok {"pref":"es","resolved":"es"})");

  // Refused by the dispatcher before the body runs: nothing changes.
  for (std::string word : {"de", "ES"}) {
    // "de" is not among the words, and "ES" differs from "es" only in case, so the match is exact.
    // The rejection is a bare JSON string here, not an object with a code as the command bodies
    // give.
    EXPECT_EQ(
        call("app_set_language", R"({"language":")" + word + R"("})"),
        R"(rejected "invalid args `language` for command `app_set_language`: invalid value: string \")" + word +
            R"(\", expected one of `auto`, `en`, `vi`, `zh`, `ja`, `hi`, `es`, `fr`, `ar`, `bn`, `ru`, `pt`, `id`")");
  }
  EXPECT_EQ(stored("ui.language"), R"("es")");
}

TEST_F(AppCommands, AFailedStoreAnswersInternalAndKeepsTheLanguage) {
  {
    // The block ends the lock before the command runs, since the command needs the same
    // connection.
    auto guard = core::lock_connection(state().db);
    // Without its table every later read or write of a setting fails, while the connection itself
    // stays open.
    ASSERT_TRUE(guard->connection().execute_batch("DROP TABLE settings"));
  }
  const std::string answer = call("app_set_language", R"({"language":"fr"})");
  // rfind from position 0 tests the prefix only; the database's own wording after it is left open
  // and printed on failure.
  EXPECT_EQ(answer.rfind(R"(rejected {"code":"internal","message":"database error: )", 0), 0u) << answer;
  // This still answers without the settings table, so the language comes from memory, and the
  // failed store left it at "auto". With no system languages and an empty environment, that
  // resolves to "en".
  EXPECT_EQ(call("app_get_language"), R"(ok {"pref":"auto","resolved":"en"})");
  EXPECT_TRUE(shell.emitted().empty());
  EXPECT_EQ(call("app_onboarding").rfind(R"(rejected {"code":"internal","message":"database error: )", 0), 0u);
}

TEST_F(AppCommands, InfoTellsTheInstallation) {
  state().session = platform::Session{"linux", true, "ubuntu:gnome"};
  // The fixture starts no module, so the strategy is put into the module's state by hand.
  state_of<HotkeysState>().strategy = records::HotkeyStrategy::GnomeKeybinding;
  // "dev" and "/tmp" are what the fixture passed to manage_program. The tray word follows from a
  // GNOME desktop whose fake reports no tray host.
  EXPECT_EQ(call("app_info"), R"(ok {"version":"0.9.0","os":"linux","wayland":true,"desktop":"ubuntu:gnome",)"
                              R"("hotkeyStrategy":"GnomeKeybinding","hotkeys":{"notes":"Super+Alt+N","quickNote":"",)"
                              R"("clipboard":"Super+Alt+V","ports":"Super+Alt+P"},"deviceId":"dev","dataDir":"/tmp",)"
                              R"("tray":"gnome_extension_off"})");
}

TEST_F(AppCommands, InfoSaysWhetherATrayShowsAndOnGnomeWhatToSwitchOn) {
  struct Case {
    std::string desktop;
    bool host;
    std::string tray;
  };
  // A tray host gives "shown". Without one, a desktop that names GNOME gets the hint about the
  // extension, and any other, even an unnamed one, gets "missing".
  const Case cases[] = {
      {"ubuntu:gnome", true, "shown"},
      {"ubuntu:gnome", false, "gnome_extension_off"},
      {"kde", false, "missing"},
      {"", false, "missing"},
  };
  for (const Case& c : cases) {
    state().session = platform::Session{"linux", true, c.desktop};
    desktop_facts->tray = c.host;
    const std::string answer = call("app_info");
    // The tray is the last field, so comparing the end of the answer checks it without repeating
    // the rest.
    EXPECT_TRUE(answer.ends_with(R"(,"tray":")" + c.tray + R"("})")) << c.desktop << " " << c.host << ": " << answer;
  }
}

TEST_F(AppCommands, OnboardingIsDoneOnceFinished) {
  EXPECT_EQ(call("app_onboarding"), R"(ok {"done":false,"offerUinput":false})");
  EXPECT_EQ(call("app_onboarding_finish"), "ok null");
  EXPECT_EQ(stored("onboarding.done"), "true");
  EXPECT_EQ(call("app_onboarding"), R"(ok {"done":true,"offerUinput":false})");
}

TEST_F(AppCommands, StartAtLogInAnswersTheStateReadBack) {
  // The capture has to live before the first call, as the full list of lines is compared below.
  cv::testing::LogCapture log;
  EXPECT_EQ(call("app_autostart_get"), "ok false");
  EXPECT_EQ(call("app_autostart_set", R"({"enabled":true})"), "ok true");
  EXPECT_EQ(call("app_autostart_get"), "ok true");
  // The argument comes from the fixture's shell options.
  EXPECT_EQ(shell.recording_autostart()->extra_args(), std::vector<std::string>{"--background"});
  EXPECT_EQ(call("app_autostart_set", R"({"enabled":false})"), "ok false");
  // Four calls leave two lines: switching is logged, asking is not.
  EXPECT_EQ(log.lines, (std::vector<std::string>{"INFO corvantis_lib::commands::app autostart enabled=true",
                                                 "INFO corvantis_lib::commands::app autostart enabled=false"}));

  log.lines.clear();
  shell.recording_autostart()->fail_with(shell::Error{shell::ErrorKind::io, "the autostart folder is read-only"});
  // The page words it; the file's own failure is in the log.
  const std::string refused =
      R"(rejected {"code":"autostart","message":"i/o error: the autostart folder is read-only",)"
      R"("reason":"autostart_failed","values":{}})";
  // The failure stays set, so the switch and the query after it are refused alike. The message
  // joins the error kind's wording and the given text, while the reason stays a fixed word.
  EXPECT_EQ(call("app_autostart_set", R"({"enabled":true})"), refused);
  EXPECT_EQ(call("app_autostart_get"), refused);
  const std::string logged =
      "INFO corvantis_lib::dispatch command failed reason=autostart_failed detail=i/o error: the autostart folder is "
      "read-only";
  // One line per refused call, and no "autostart enabled" line, as that is written only when the
  // switch succeeds.
  EXPECT_EQ(log.lines, (std::vector<std::string>{logged, logged}));

  // A program path that a desktop entry cannot carry is no less the switch's failure.
  shell.recording_autostart()->fail_with(
      shell::Error{shell::ErrorKind::invalid_argument, "a line break cannot go into a desktop entry"});
  EXPECT_EQ(call("app_autostart_set", R"({"enabled":true})"),
            R"(rejected {"code":"autostart","message":"invalid argument: a line break cannot go into a desktop entry",)"
            R"("reason":"autostart_failed","values":{}})");
}

TEST_F(AppCommands, ShowTakesTheTargetWordsExactly) {
  // The windows are hidden first, so that a visible popup below can only come from app_show.
  for (auto label : {kMainWindow, kNotePopup, kClipPopup})
    ASSERT_TRUE(shell.window_action(label, shell::WindowAction::hide));
  EXPECT_EQ(call("app_show", R"({"target":"quick-note"})"), "ok null");
  EXPECT_TRUE(shell.window_state(kNotePopup)->visible);
  // Unlike a wrong language, a wrong target gets through the argument check and is refused with a
  // coded object.
  EXPECT_EQ(call("app_show", R"({"target":"Notes"})"),
            R"(rejected {"code":"invalid","message":"unknown target Notes"})");
  EXPECT_EQ(call("app_show", R"({"target":""})"), R"(rejected {"code":"invalid","message":"unknown target "})");
  // The exit code stays empty until quitting is asked for, which tells "still running" from an
  // exit with 0.
  EXPECT_FALSE(shell.exit_code());
  EXPECT_EQ(call("app_quit"), "ok null");
  EXPECT_EQ(shell.exit_code(), 0);
}

TEST_F(AppCommands, FocusStatisticsLeaveOutTheMainWindow) {
  // Without samples the latencies are null, not 0.
  EXPECT_EQ(call("diag_focus_stats"), R"(ok {"total":0,"focused":0,"latencyP50":null,"latencyMax":null,"recent":[]})");
  // Builds a report sent `latency` ms before the clock's present time. The clock stands still
  // during the call, so the measured latency is exactly that number; a negative one puts the
  // sending into the future.
  const auto report = [&](std::string label, std::int64_t latency, bool focused) {
    const std::uint64_t now = static_cast<std::uint64_t>(clock->now_ms());
    const std::string args = R"({"report":{"label":")" + label + R"(","documentFocused":)" +
                             (focused ? "true" : "false") + R"(,"inputFocused":true,"sentAtMs":)" +
                             std::to_string(static_cast<std::int64_t>(now) - latency) + R"(,"shownAtMs":)" +
                             std::to_string(now) + R"(,"reportedAtMs":1})";
    EXPECT_EQ(call("diag_focus_report", args), "ok null");
  };
  cv::testing::LogCapture log;
  report("main", 5, true);
  EXPECT_EQ(call("diag_focus_stats"), R"(ok {"total":0,"focused":0,"latencyP50":null,"latencyMax":null,"recent":[]})");
  report("clip-popup", 10, true);
  report("clip-popup", 20, false);
  // An unfocused report counts in the total and the latencies but not in "focused". Of 10 and 20
  // the median is the upper one, 20; of 10, 20, 30 and 40 below it is 30.
  EXPECT_NE(call("diag_focus_stats").find(R"("total":2,"focused":1,"latencyP50":20,"latencyMax":20)"),
            std::string::npos);
  report("note-popup", 30, true);
  report("note-popup", 40, true);
  EXPECT_NE(call("diag_focus_stats").find(R"("total":4,"focused":3,"latencyP50":30,"latencyMax":40)"),
            std::string::npos);
  // The page's receipt time is replaced; a report sent "later" than received counts 0.
  report("note-popup", -500, true);
  EXPECT_EQ(log.lines.back(),
            "INFO corvantis_lib::commands::app focus report label=note-popup document_focused=true "
            "input_focused=true latency_ms=0");

  for (int i = 0; i < 7; ++i) {
    clock->advance(1);
    report("clip-popup", i, true);
  }
  const auto stats = state_of<WindowsState>().focus_samples.get();
  // One from the main window, four, the one from the future and these seven make 13. The main
  // window's sample is stored and left out only when the statistics are made, hence 12 below.
  ASSERT_EQ(stats.size(), 13u);
  const std::string answer = call("diag_focus_stats");
  EXPECT_NE(answer.find(R"("total":12,)"), std::string::npos) << answer;
  // Ten recent ones, the last reported first.
  const auto recent = json::Value::parse(answer.substr(3))["recent"];
  ASSERT_EQ(recent.size(), 10u);
  // The last loop round reported a latency of 6, so the newest sample comes first.
  EXPECT_EQ(recent[0]["sentAtMs"].get<std::int64_t>(), clock->now_ms() - 6);
  EXPECT_EQ(recent[0]["reportedAtMs"].get<std::int64_t>(), clock->now_ms());
  std::string labels;
  for (std::size_t i = 0; i < recent.size(); ++i) labels += recent[i]["label"].get<std::string>().substr(0, 4);
  // Seven clip reports and the three note reports before them fill the ten places; the two oldest
  // clip reports fall out.
  EXPECT_EQ(labels, "clipclipclipclipclipclipclipnotenotenote");
}

}  // namespace
}  // namespace cv::app
