/*
 * Checks the hotkey logic from text to key press: changing and parsing a configuration, upgrading
 * stored bindings, choosing a strategy, quoting the command line and registering with the shortcut
 * service. Most tests are tables whose results are turned into text, so a success and a refusal
 * compare the same way. The migration test gives each row a database of its own and migrates it
 * twice, as two starts would. The registration tests share a fixture whose recorder can refuse one
 * accelerator or fail outright, and whose windows show what a press does.
 */
#include "hotkeys/hotkeys.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/shell_config.hpp"
#include "cv/core/db.hpp"
#include "cv/core/settings.hpp"
#include "cv/testing/log_capture.hpp"
#include "cv/testing/temp_dir.hpp"
#include "test_shell.hpp"

namespace cv::app {
namespace {

using Capture = cv::testing::LogCapture;
using Strings = std::vector<std::string>;

// The exact JSON a first start writes to the store, so field order and spacing count.
constexpr const char* kDefaults =
    R"({"notes":"Super+Alt+N","quickNote":"","clipboard":"Super+Alt+V","ports":"Super+Alt+P"})";

// Gives the debug form of the configuration, or "refused " and the reason, so one expected text
// per case covers both.
std::string outcome(const cv::expected<HotkeyConfig, std::string>& r) {
  return r ? debug_text(*r) : "refused " + r.error();
}

TEST(HotkeyConfig, DefaultsAndDebugForm) {
  // A default-constructed configuration already holds the default bindings. A test that wants none
  // has to pass empty texts for all four fields.
  EXPECT_EQ(default_hotkeys(), HotkeyConfig{});
  EXPECT_EQ(json::to_json(default_hotkeys()), kDefaults);
  // The debug form escapes quotes and names the second field quick_note, while the JSON calls it
  // quickNote.
  EXPECT_EQ(debug_text(HotkeyConfig{"Super+Alt+N", "", "a\"b", "Super+Alt+P"}),
            R"(HotkeyConfig { notes: "Super+Alt+N", quick_note: "", clipboard: "a\"b", ports: "Super+Alt+P" })");
}

TEST(SetBinding, ChangesOneTargetOrSaysWhyNot) {
  struct Case {
    const char* name;
    WindowTarget target;
    std::string text;
    std::string outcome;
  };
  // Starts with the quote that closes quick_note, so a case's text stops just inside that field:
  // quick_note: "Super+Alt+C plus this tail gives the full form.
  const std::string tail = R"(", clipboard: "Super+Alt+V", ports: "Super+Alt+P" })";
  // Blanks are ignored only when there is nothing else: two blanks clear a binding, but " ctrl+q"
  // is refused with its leading blank shown. Whatever is accepted is stored canonical, so
  // win+alt+c becomes Super+Alt+C. Duplicates are looked for among the other targets, which is why
  // the clipboard may be given Super+Alt+V again.
  const Case cases[] = {
      {"a new quick-note binding is stored canonical", WindowTarget::QuickNote, "win+alt+c",
       R"(HotkeyConfig { notes: "Super+Alt+N", quick_note: "Super+Alt+C)" + tail},
      {"two blanks clear a binding", WindowTarget::Notes, "  ", R"(HotkeyConfig { notes: "", quick_note: ")" + tail},
      {"the empty text clears a binding", WindowTarget::Ports, "",
       R"(HotkeyConfig { notes: "Super+Alt+N", quick_note: "", clipboard: "Super+Alt+V", ports: "" })"},
      {"a binding another target holds", WindowTarget::Notes, "super+alt+v",
       "refused Super+Alt+V is already used for clipboard"},
      {"a target's own binding again", WindowTarget::Clipboard, "Alt+Super+V",
       R"(HotkeyConfig { notes: "Super+Alt+N", quick_note: ")" + tail},
      {"no modifier that stops typing", WindowTarget::QuickNote, "shift+q",
       "refused Shift+Q: add Ctrl, Alt or Super so it does not steal normal typing"},
      {"a text that does not parse, untrimmed", WindowTarget::QuickNote, " ctrl+q",
       R"(refused invalid accelerator " ctrl+q": expected e.g. "Super+Shift+N")"},
  };
  const HotkeyConfig config = default_hotkeys();
  for (const auto& c : cases) EXPECT_EQ(outcome(set_binding(config, c.target, c.text)), c.outcome) << c.name;
  EXPECT_EQ(config, default_hotkeys());  // the configuration passed in stays as it was

  // Emptiness is never a duplicate.
  auto both_empty = set_binding(HotkeyConfig{"", "", "Super+Alt+V", ""}, WindowTarget::Ports, " ");
  EXPECT_EQ(outcome(both_empty), R"(HotkeyConfig { notes: "", quick_note: "", clipboard: "Super+Alt+V", ports: "" })");
}

TEST(HotkeyBindings, ParsedInTargetOrderEmptyOnesLeftOut) {
  // The quick note is empty and drops out, while the other three keep the order of the fields.
  auto bindings = hotkey_bindings(HotkeyConfig{"Super+Alt+N", "", "Shift+V", "Super+Alt+P"});
  ASSERT_TRUE(bindings);
  std::vector<std::string> seen;
  for (const auto& b : *bindings) seen.push_back(std::string(debug_text(b.target)) + " " + b.accel.canonical());
  // A stored binding without a modifier (written outside the program) still counts.
  EXPECT_EQ(seen, (Strings{"Notes Super+Alt+N", "Clipboard Shift+V", "Ports Super+Alt+P"}));
  // Two texts are bad here, and the error names the first in target order. One bad binding fails
  // the whole call, so the valid notes binding is not returned either.
  EXPECT_EQ(hotkey_bindings(HotkeyConfig{"Super+Alt+N", "Ctrl+Q+W", "nope+V", ""}).error(),
            R"(invalid accelerator "Ctrl+Q+W": expected e.g. "Super+Shift+N")");
}

// The stored bindings in a real database file, as start-up reads them.
TEST(MigrateHotkeys, StoredValuesAndTheUpgradeOfTheOldDefaults) {
  // stored is the raw setting before the start, with nullopt for no row at all. answer is the
  // resulting configuration in debug form, stored_after the raw text left in the database, and log
  // the lines written on the first run.
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    std::string answer;
    std::optional<std::string> stored_after;
    Strings log;
  };
  const std::string upgraded =
      R"({"notes":"Super+Alt+N","quickNote":"Ctrl+Alt+Q","clipboard":"Super+Alt+V","ports":"Super+Alt+P"})";
  // This one has no quickNote, which reads as empty. The next one has no ports, which makes the
  // whole value unreadable.
  const std::string partial = R"({"notes":"Super+Shift+N","clipboard":"Super+Shift+V","ports":"Ctrl+Alt+P"})";
  const std::string no_ports = R"({"notes":"Super+Alt+N","clipboard":"Super+Alt+V"})";
  // The upgrade needs notes, clipboard and ports all at their old Super+Shift values. One changed
  // binding, such as Ctrl+Alt+P for the ports, keeps the set as it is. The array form is read by
  // position and is not rewritten as an object. The column in the error is where reading stopped:
  // the value without ports is 49 characters long, and "true" is 4.
  const Case cases[] = {
      {"a first start stores the defaults", std::nullopt, debug_text(default_hotkeys()), kDefaults, {}},
      {"the old defaults become the Super+Alt ones, the quick note kept",
       R"({"notes":"Super+Shift+N","quickNote":"Ctrl+Alt+Q","clipboard":"Super+Shift+V","ports":"Super+Shift+P"})",
       R"(HotkeyConfig { notes: "Super+Alt+N", quick_note: "Ctrl+Alt+Q", clipboard: "Super+Alt+V", ports: "Super+Alt+P" })",
       upgraded,
       {"INFO corvantis_lib::hotkeys hotkeys upgraded to Super+Alt defaults"}},
      {"a set that matches only in part stays and is not written",
       partial,
       R"(HotkeyConfig { notes: "Super+Shift+N", quick_note: "", clipboard: "Super+Shift+V", ports: "Ctrl+Alt+P" })",
       partial,
       {}},
      {"the array form reads the same",
       R"(["Super+Alt+1","","Super+Alt+2","Super+Alt+3"])",
       R"(HotkeyConfig { notes: "Super+Alt+1", quick_note: "", clipboard: "Super+Alt+2", ports: "Super+Alt+3" })",
       R"(["Super+Alt+1","","Super+Alt+2","Super+Alt+3"])",
       {}},
      {"a value without the ports is ignored, logged and left as it is",
       no_ports,
       debug_text(default_hotkeys()),
       no_ports,
       {"WARN corvantis_lib::hotkeys ignored unreadable setting key=hotkeys error=json error: missing field `ports` "
        "at line 1 column 49"}},
      {"a value of another type is ignored the same way",
       "true",
       debug_text(default_hotkeys()),
       "true",
       {"WARN corvantis_lib::hotkeys ignored unreadable setting key=hotkeys error=json error: invalid type: "
        "boolean `true`, expected struct HotkeyConfig at line 1 column 4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory per row, so no row sees a setting stored by an earlier one. It is declared
    // before the database and therefore outlives it.
    cv::testing::TempDir dir;
    auto db = core::Database::open(dir / "corvantis.db", {});
    ASSERT_TRUE(db) << db.error().text();
    // Held to the end of the row, since every step below works on this one connection.
    auto guard = core::lock_connection(*db);
    ASSERT_TRUE(guard);
    if (c.stored) {
      // Written as raw text, because a typed write could not produce the unreadable values.
      ASSERT_TRUE(core::put_setting_text(guard->connection(), "hotkeys", *c.stored));
    }
    Capture capture;
    auto migrated = migrate_hotkeys(guard->connection());
    EXPECT_EQ(migrated ? debug_text(*migrated) : migrated.error().text(), c.answer);
    // The star takes off the result of the read and leaves the optional, so a row that is absent
    // can be told from one with text.
    EXPECT_EQ(*core::get_setting_text(guard->connection(), "hotkeys"), c.stored_after);
    EXPECT_EQ(capture.lines, c.log);
    // The next start: an upgrade is not repeated, an unreadable value is reported again.
    capture.lines.clear();
    EXPECT_EQ(debug_text(*migrate_hotkeys(guard->connection())), c.answer);
    // An upgrade logs at INFO and must be silent the second time, because the new values are
    // stored by then. A warning must come again, since the unreadable text was left in place. Rows
    // without a log expect none in either run.
    const bool upgraded_once = !c.log.empty() && c.log[0].starts_with("INFO");
    EXPECT_EQ(capture.lines, upgraded_once ? Strings{} : c.log);
  }
}

TEST(HotkeyStrategy, ChosenFromTheSession) {
  struct Case {
    const char* name;
    bool wayland;
    std::string desktop;
    bool gnome;
    HotkeyStrategy strategy;
  };
  // The display protocol decides first: GNOME under X11 is recognised as GNOME and still gets
  // Plugin. The desktop text is a list separated by colons and whole items are compared, so
  // "ubuntu:gnome" matches and "gnome-classic:gnomex" does not.
  const Case cases[] = {
      {"X11 binds through the shortcut service", false, "ubuntu:gnome", true, HotkeyStrategy::Plugin},
      {"GNOME under Wayland writes desktop keybindings", true, "ubuntu:gnome", true, HotkeyStrategy::GnomeKeybinding},
      {"GNOME alone", true, "gnome", true, HotkeyStrategy::GnomeKeybinding},
      {"another Wayland desktop binds nothing", true, "kde", false, HotkeyStrategy::Manual},
      {"an item must be gnome exactly", true, "gnome-classic:gnomex", false, HotkeyStrategy::Manual},
      {"no desktop under Wayland", true, "", false, HotkeyStrategy::Manual},
  };
  for (const auto& c : cases) {
    const platform::Session session{"linux", c.wayland, c.desktop};
    EXPECT_EQ(desktop_is_gnome(session), c.gnome) << c.name;
    EXPECT_EQ(choose_hotkey_strategy(session), c.strategy) << c.name;
  }
}

TEST(HotkeyCommandLine, AProgramPathIsQuotedOnlyWhereAShellWouldReadItOtherwise) {
  struct Case {
    std::string path;
    std::string word;
  };
  // Letters, digits and the signs / . - _ + pass as they are, while a blank, quote, $, ;, ~ or *
  // puts the whole path in single quotes. A single quote cannot stand inside such quotes, so
  // o'neil closes them, adds \' and opens them again. The empty path becomes '' because it would
  // otherwise vanish from the command line.
  const Case cases[] = {
      {"/usr/bin/corvantis", "/usr/bin/corvantis"},
      {"/home/me/.local/bin/corvantis-0.9_1+x", "/home/me/.local/bin/corvantis-0.9_1+x"},
      {"/opt/My Apps/corvantis", "'/opt/My Apps/corvantis'"},
      {"/home/o'neil/corvantis", "'/home/o'\\''neil/corvantis'"},
      {"/tmp/$HOME;rm", "'/tmp/$HOME;rm'"},
      {"/tmp/~x/*", "'/tmp/~x/*'"},
      {"", "''"},
  };
  for (const Case& c : cases) EXPECT_EQ(shell_word(c.path), c.word) << c.path;
}

// Registration with the shell's shortcut service, as the headless shell records it.
class HotkeyRegistration : public ::testing::Test {
 protected:
  HotkeyRegistration() {
    // The configured windows have to exist because a key press shows or hides them.
    for (const auto& w : shell_config().windows) EXPECT_TRUE(shell.create_window(w));
    EXPECT_TRUE(shell.add_global_shortcuts());
  }
  // The recorder is dereferenced unchecked, which relies on the constructor having added the
  // service.
  shell::headless::RecordingShortcuts& shortcuts() { return *shell.recording_shortcuts(); }
  // Registration fails with an object whose text is taken here, whereas unregistering gives its
  // error as a plain string.
  std::string registered(HotkeyStrategy strategy, const HotkeyConfig& config) {
    auto r = register_hotkeys(app, strategy, config);
    return r ? "ok" : r.error().text;
  }

  // The app refers to the shell and the runtime, so both are declared before it and outlive it.
  shell::headless::HeadlessShell shell{test::headless_options()};
  rt::Runtime runtime{rt::RuntimeOptions{1, 1}};
  App app{shell, runtime};
};

TEST_F(HotkeyRegistration, ARefusedBindingKeepsTheEarlierOnesAndTriesNoLaterOne) {
  ASSERT_EQ(registered(HotkeyStrategy::Plugin, HotkeyConfig{"Ctrl+Alt+1", "Ctrl+Alt+2", "", "Ctrl+Alt+3"}), "ok");
  shortcuts().refuse("Super+Alt+V");
  // register_hotkeys does not bring the old set back by itself. A caller that wants the previous
  // bindings after a failure has to register them again, as the hotkey commands do.
  EXPECT_EQ(registered(HotkeyStrategy::Plugin, default_hotkeys()), "Super+Alt+V: cannot register shortcut Super+Alt+V");
  // The earlier set went first; the notes binding came before the refused one; the ports were not tried.
  EXPECT_EQ(shortcuts().registered(), (Strings{"Super+Alt+N"}));
}

TEST_F(HotkeyRegistration, ExactlyTheConfigurationsBindings) {
  ASSERT_EQ(registered(HotkeyStrategy::Plugin, default_hotkeys()), "ok");
  // The second set replaces the first instead of adding to it. Shift+V is accepted because the
  // modifier rule applies when a binding is set, not when it is registered.
  ASSERT_EQ(registered(HotkeyStrategy::Plugin, HotkeyConfig{"", "Ctrl+Alt+Q", "Shift+V", ""}), "ok");
  EXPECT_EQ(shortcuts().registered(), (Strings{"Ctrl+Alt+Q", "Shift+V"}));

  // A stored binding that does not parse: nothing is removed.
  EXPECT_EQ(registered(HotkeyStrategy::Plugin, HotkeyConfig{"Super+Alt+N", "bad+Q", "", ""}),
            R"(invalid accelerator "bad+Q": expected e.g. "Super+Shift+N")");
  EXPECT_EQ(shortcuts().registered(), (Strings{"Ctrl+Alt+Q", "Shift+V"}));

  // The failure now comes from the service itself and not from one binding, so the text carries no
  // accelerator in front.
  shortcuts().fail_with(shell::Error{shell::ErrorKind::platform, "grab failed"});
  EXPECT_EQ(registered(HotkeyStrategy::Plugin, default_hotkeys()), "grab failed");
  // Starts after the failed registration, so the one expected warning belongs to
  // unregister_hotkeys, which both logs the error and returns it.
  Capture capture;
  EXPECT_EQ(unregister_hotkeys(app, HotkeyStrategy::Plugin).error(), "grab failed");
  EXPECT_EQ(capture.lines, (Strings{"WARN corvantis_lib::hotkeys failed to unregister hotkeys error=grab failed"}));
  shortcuts().fail_with(std::nullopt);
  ASSERT_TRUE(unregister_hotkeys(app, HotkeyStrategy::Plugin));
  EXPECT_EQ(shortcuts().registered(), Strings{});
}

TEST_F(HotkeyRegistration, TheManualStrategyBindsNothingAndSaysSo) {
  Capture capture;
  // Having nothing to bind counts as success, so a session without a mechanism does not look like
  // a failure to the caller.
  EXPECT_EQ(registered(HotkeyStrategy::Manual, default_hotkeys()), "ok");
  EXPECT_TRUE(unregister_hotkeys(app, HotkeyStrategy::Manual));
  EXPECT_EQ(shortcuts().registered(), Strings{});
  // One warning for the two calls: registering explains what to do by hand, unregistering stays
  // silent.
  EXPECT_EQ(capture.lines, (Strings{"WARN corvantis_lib::hotkeys no global hotkey mechanism for this session; bind "
                                    "`corvantis toggle <target>` manually"}));
}

TEST_F(HotkeyRegistration, APressTogglesTheTargetsWindowAReleaseNothing) {
  ASSERT_EQ(registered(HotkeyStrategy::Plugin, HotkeyConfig{"Super+Alt+N", "Ctrl+Alt+Q", "Super+Alt+V", ""}), "ok");
  // Drops what was recorded so far, so the empty list below speaks for the release alone.
  shell.take_window_calls();
  // The answer is true for a release too: the shortcut is known, and it is the handler that
  // ignores this state.
  EXPECT_TRUE(shortcuts().press("Super+Alt+V", shell::ShortcutState::released));
  EXPECT_EQ(shell.take_window_calls(), Strings{});
  EXPECT_TRUE(shortcuts().press("Super+Alt+V", shell::ShortcutState::pressed));
  EXPECT_TRUE(shell.window_state(kClipPopup)->visible);
  // The same key hides the window that the press before it showed.
  EXPECT_TRUE(shortcuts().press("Super+Alt+V", shell::ShortcutState::pressed));
  EXPECT_FALSE(shell.window_state(kClipPopup)->visible);
  EXPECT_TRUE(shortcuts().press("Ctrl+Alt+Q", shell::ShortcutState::pressed));
  EXPECT_TRUE(shell.window_state(kNotePopup)->visible);
  // The presses above may have emitted events of their own, and the next check counts exactly one.
  shell.clear_emitted();
  EXPECT_TRUE(shortcuts().press("Super+Alt+N", shell::ShortcutState::pressed));
  ASSERT_EQ(shell.emitted().size(), 1u);
  EXPECT_EQ(shell.emitted()[0].event, "window://shown");
  // The notes target is recognised by the tab named in the event's payload, not by a popup as with
  // the other two keys.
  EXPECT_NE(shell.emitted()[0].payload.find(R"("tab":"notes")"), std::string::npos);
}

TEST_F(HotkeyRegistration, WithoutTheServiceThePluginStrategyCannotRegister) {
  // A shell of its own, because the fixture's constructor has already added the service to the
  // shared one.
  shell::headless::HeadlessShell bare{test::headless_options()};
  App bare_app{bare, runtime};
  EXPECT_EQ(register_hotkeys(bare_app, HotkeyStrategy::Plugin, default_hotkeys()).error().text,
            "the global shortcut service is not running");
  // With no service nothing can be registered, so removing is a success and not an error.
  EXPECT_TRUE(unregister_hotkeys(bare_app, HotkeyStrategy::Plugin));
}

}  // namespace
}  // namespace cv::app
