/*
 * Checks how windows are shown, toggled and hidden, using a headless shell that records window
 * calls and events, and a fake platform whose foreground window the test sets. The fixture joins
 * shell, runtime, app state and a trigger channel, then routes window events to the code under
 * test. The table test puts a window into a starting state, makes one show or toggle call, and
 * compares calls, events, triggers, remembered window and log. Recordings are drained between
 * cases, since the cases share one fixture.
 */
#include "windows/windows.hpp"

#include <gtest/gtest.h>

#include "config/shell_config.hpp"
#include "cv/platform/fake/platform.hpp"
#include "cv/testing/log_capture.hpp"
#include "kernel/program.hpp"
#include "test_shell.hpp"

namespace cv::app {
namespace {

using shell::WindowAction;

constexpr std::int64_t kRequestMs = 1'700'000'000'000;
// The manual clock stands at this time, 250 ms after the request, so a payload that mixed up the
// two times would fail in events().
constexpr std::int64_t kShownMs = kRequestMs + 250;
constexpr platform::WindowHandle kEditor = 0x2a00007;

using Capture = cv::testing::LogCapture;

class Windows : public ::testing::Test {
 protected:
  Windows() {
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions cannot be used in a
    // constructor.
    for (const auto& w : shell_config().windows) EXPECT_TRUE(shell.create_window(w));
    auto fake = platform::fake::make_platform();
    foreground = &fake.foreground_window;
    manage_program(app, std::move(*core::Database::open(":memory:", {})), "dev", "/tmp",
                   ProgramServices{{std::move(fake.platform), clock}});
    auto [sender, receiver] = rt::channel<SyncTrigger>();
    // The state gets the sending end and the fixture keeps the receiver, so sent_triggers() sees
    // what the window code sends. This has to follow manage_program, which sets up the state.
    app.module_state<SyncState>().trigger.with([&](auto& slot) { slot = sender; });
    triggers.emplace(std::move(receiver));
    shell.set_window_event_handler(on_window_event);
  }

  platform::WindowHandle remembered() const { return app.state()->platform->focus_memory().remembered_window(); }

  // Only adds to the window's state: a false flag does nothing, so a window that must start hidden
  // has to be hidden by the caller first.
  void arrange(std::string_view label, bool visible, bool focused, bool minimized) {
    auto w = *shell.window(label);
    if (visible) {
      ASSERT_TRUE(w.show());
    }
    if (focused) {
      ASSERT_TRUE(w.set_focus());
    }
    if (minimized) shell.user_minimize(label);
    // Drops the calls and events made by the setup itself, so that a test compares only what its
    // own action caused.
    shell.take_window_calls();
    shell.clear_emitted();
  }

  // The events sent, with the shown payload checked and summed up by its tab.
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (const auto& e : shell.emitted()) {
      std::string text = e.label.value_or("*") + " " + e.event + " ";
      if (e.event == "window://shown") {
        const auto p = json::Value::parse(e.payload);
        EXPECT_EQ(p["sentAtMs"].get<std::int64_t>(), kRequestMs);
        EXPECT_EQ(p["shownAtMs"].get<std::int64_t>(), kShownMs);
        // The parsed value does not tell the order of the keys, so the raw text is checked too:
        // its first 12 characters must be the sentAtMs key.
        EXPECT_EQ(e.payload.substr(0, 12), R"({"sentAtMs":)");
        text += p["tab"].dump();
      } else {
        text += e.payload;
      }
      out.push_back(text);
    }
    return out;
  }

  // Empties the channel without waiting, so triggers from one case cannot be counted in the next.
  std::vector<SyncTrigger> sent_triggers() {
    std::vector<SyncTrigger> out;
    while (auto t = triggers->try_recv()) out.push_back(*t);
    return out;
  }

  shell::headless::HeadlessShell shell{test::headless_options()};
  rt::Runtime runtime{rt::RuntimeOptions{1, 1}};
  // Declared after shell and runtime because it is built from both; members are destroyed in
  // reverse order, so it also goes before them.
  App app{shell, runtime};
  std::optional<rt::Receiver<SyncTrigger>> triggers;
  std::shared_ptr<ManualWallClock> clock = std::make_shared<ManualWallClock>(kShownMs);
  platform::fake::FakeForegroundWindow* foreground = nullptr;  // the state's, steered by the test
};

TEST_F(Windows, TargetsShowToggleAndTellThePage) {
  using T = WindowTarget;
  const std::vector<std::string> show_clip = {"show clip-popup", "unminimize clip-popup", "set_focus clip-popup"};
  const std::vector<std::string> show_main = {"show main", "unminimize main", "set_focus main"};
  struct Case {
    std::string name;
    bool toggle;
    T target;
    std::string label;  // the window arranged beforehand
    bool visible, focused, minimized;
    // The window action made to fail for this case; empty when all of them succeed.
    std::optional<WindowAction> failing;
    bool questions_fail;
    std::vector<std::string> calls;
    std::vector<std::string> events;
    std::vector<SyncTrigger> triggers;
    // Whether the foreground window is expected to be stored in the focus memory. In the table
    // this holds only for the clipboard popup when it counts as hidden.
    bool remembers;
    std::string log;  // a record that must be there, or empty
  };
  // A failed action ends the chain of window calls, yet the shown event and the trigger still go
  // out: with show failing for note-popup, unminimize and set_focus are missing but both others
  // are expected.
  const Case cases[] = {
      // clang-format off
      {"hidden clipboard popup", true, T::Clipboard, "clip-popup", false, false, false, {}, false, show_clip,
       {"clip-popup window://shown null"}, {}, true, "DEBUG corvantis_lib::windows toggle label=clip-popup visible=false focused=false"},
      {"visible and focused popup hides", true, T::Clipboard, "clip-popup", true, true, false, {}, false,
       {"hide clip-popup"}, {}, {}, false, ""},
      {"visible popup without focus comes forward", true, T::Clipboard, "clip-popup", true, false, false, {}, false,
       show_clip, {"clip-popup window://shown null"}, {}, false, ""},
      {"notes tab of a focused main window", true, T::Notes, "main", true, true, false, {}, false, {},
       {"main window://toggle-tab \"notes\""}, {}, false, ""},
      {"focused main window hides", true, T::Main, "main", true, true, false, {}, false, {"hide main"}, {}, {}, false, ""},
      {"minimised main window is restored", true, T::Main, "main", true, false, true, {}, false, show_main,
       {"main window://shown null"}, {SyncTrigger::Shown}, false, ""},
      {"ports tab of a hidden main window", false, T::Ports, "main", false, false, false, {}, false, show_main,
       {"main window://shown \"ports\""}, {}, false, ""},
      {"failed show stops the chain only", false, T::QuickNote, "note-popup", false, false, false, WindowAction::show,
       false, {"show note-popup"}, {"note-popup window://shown null"}, {SyncTrigger::Shown}, false,
       "WARN corvantis_lib::windows failed to show window label=note-popup error=the window manager refused"},
      {"failed focus after show and restore", false, T::Notes, "main", false, false, false, WindowAction::set_focus,
       false, show_main, {"main window://shown \"notes\""}, {SyncTrigger::Shown}, false,
       "WARN corvantis_lib::windows failed to show window"},
      {"failed questions count as hidden", true, T::Clipboard, "clip-popup", true, true, false, {}, true, show_clip,
       {"clip-popup window://shown null"}, {}, true, "visible=false focused=false"},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes what the previous case left visible; the hide calls recorded here are dropped by
    // arrange().
    for (const auto& w : shell_config().windows) (void)shell.window(w.label)->hide();
    arrange(c.label, c.visible, c.focused, c.minimized);
    // Set after arrange(), whose own show and focus would otherwise run into the failure.
    if (c.failing)
      shell.fail_window_action(c.label, *c.failing,
                               shell::Error{shell::ErrorKind::platform, "the window manager refused"});
    shell.fail_window_questions(c.label, c.questions_fail);
    const platform::WindowHandle before = remembered();
    // Differs from the remembered handle, so storing it is visible as a change and leaving it
    // alone as no change.
    foreground->current = before + 1;
    Capture log;

    if (c.toggle) toggle_window(app, c.target, kRequestMs);
    else show_window(app, c.target, kRequestMs);

    EXPECT_EQ(shell.take_window_calls(), c.calls);
    EXPECT_EQ(events(), c.events);
    EXPECT_EQ(sent_triggers(), c.triggers);
    EXPECT_EQ(remembered(), c.remembers ? before + 1 : before);
    if (!c.log.empty()) {
      bool found = false;
      // A substring is enough here, so other records may appear beside the expected one.
      for (const auto& l : log.lines) found = found || l.find(c.log) != std::string::npos;
      EXPECT_TRUE(found) << c.log;
    }
    // The shell outlives the case, so both kinds of failure are switched off again before the next
    // one.
    if (c.failing) shell.fail_window_action(c.label, *c.failing, std::nullopt);
    shell.fail_window_questions(c.label, false);
  }
}

TEST_F(Windows, WithoutStateNoTriggerAndAMissingWindowIsLogged) {
  shell::headless::HeadlessShell bare{test::headless_options()};
  // This app never goes through manage_program and its shell has no windows, so both calls below
  // meet a missing state and a missing window.
  App stateless{bare, runtime};
  Capture log;
  show_window(stateless, WindowTarget::Notes, kRequestMs);
  toggle_window(stateless, WindowTarget::Clipboard, kRequestMs);  // nothing, not even a record
  EXPECT_EQ(log.lines, (std::vector<std::string>{"ERROR corvantis_lib::windows window missing label=main"}));
  EXPECT_TRUE(bare.emitted().empty());
}

TEST_F(Windows, CloseHidesAndPopupsHideWhenTheyLoseTheFocus) {
  arrange("main", true, true, false);
  EXPECT_TRUE(shell.request_close("main"));  // the window stayed
  EXPECT_FALSE(shell.window_state("main")->visible);
  EXPECT_TRUE(shell.has_window("main"));

  for (const char* popup : {"clip-popup", "note-popup"}) {
    // The popup must hold the focus first, so that the next step is a real loss of focus.
    arrange(popup, true, true, false);
    Capture log;
    shell.user_focus(popup, false);
    EXPECT_FALSE(shell.window_state(popup)->visible) << popup;
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             std::string("DEBUG corvantis_lib::windows popup lost focus, hiding label=") + popup}));
  }
  // Shown again because the close request above hid it; unlike the popups, main must stay visible
  // when it loses the focus.
  arrange("main", true, true, false);
  shell.user_focus("main", false);
  EXPECT_TRUE(shell.window_state("main")->visible);
}

}  // namespace
}  // namespace cv::app
