// The six hotkey commands through the dispatcher, on a real database file and
// the headless shell's recording shortcut service.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "config/shell_config.hpp"
#include "cv/core/settings.hpp"
#include "cv/platform/fake/platform.hpp"
#include "cv/platform/testing/fake_gsettings.hpp"
#include "cv/testing/log_capture.hpp"
#include "cv/testing/temp_dir.hpp"
#include "dispatch_call.hpp"
#include "hotkeys/commands.hpp"
#include "hotkeys/gnome_keybindings.hpp"
#include "hotkeys/hotkeys.hpp"
#include "kernel/commands.hpp"
#include "kernel/program.hpp"
#include "test_shell.hpp"

namespace cv::app {
namespace {

using Capture = cv::testing::LogCapture;
using Strings = std::vector<std::string>;

// Compared as exact text with both the command answers and the stored row, so field order and the
// absence of blanks count.
constexpr const char* kDefaults =
    R"({"notes":"Super+Alt+N","quickNote":"","clipboard":"Super+Alt+V","ports":"Super+Alt+P"})";
// The quick note is empty by default, and an empty binding is not registered.
const Strings kDefaultKeys = {"Super+Alt+N", "Super+Alt+P", "Super+Alt+V"};  // as the recorder sorts them

// Brings an app to the state it has after start-up: shortcut service running, defaults stored,
// program state managed, bindings registered and commands known to the dispatcher. Each test
// therefore starts with registration, state and store in step.
class HotkeyCommands : public ::testing::Test {
 protected:
  HotkeyCommands() {
    // The service has to exist before register_hotkeys runs below, since the Plugin strategy
    // refuses to register without it.
    EXPECT_TRUE(shell.add_global_shortcuts());
    auto db = core::Database::open(dir / "corvantis.db", {});
    EXPECT_TRUE(db);
    {
      // The inner block ends the lock before the database is moved into the app. A guard still
      // alive at that point would refer to a moved-from object.
      auto guard = core::lock_connection(*db);
      EXPECT_TRUE(core::set_setting(guard->connection(), "hotkeys", default_hotkeys()));
    }
    auto fake = platform::fake::make_platform();
    // From here on the database belongs to the app, and the helpers reach it through app.state().
    manage_program(app, std::move(*db), "dev", dir.path(), ProgramServices{{std::move(fake.platform)}},
                   {.hotkeys = default_hotkeys()});
    EXPECT_TRUE(register_hotkeys(app, HotkeyStrategy::Plugin, default_hotkeys()));
    register_commands(dispatcher);
  }

  // Answers come back as one text, "ok " or "rejected " followed by the JSON, so a single
  // comparison covers both kinds.
  std::string call(std::string_view name, std::string args = "{}") {
    return test::call_command(dispatcher, name, std::move(args));
  }
  // Reads the raw text without parsing it, so a change in formatting shows up too. "absent" is not
  // valid JSON and cannot be mistaken for a stored configuration.
  std::string stored() {
    auto guard = core::lock_connection(app.state()->db);
    return core::get_setting_text(guard->connection(), "hotkeys")->value_or("absent");
  }
  Strings registered() { return shell.recording_shortcuts()->registered(); }
  // The configuration held in memory, turned into JSON so that it compares with the same text as
  // the stored one.
  std::string in_force() { return json::to_json(app.module_state<HotkeysState>().config.get()); }
  // Registration, state and store agree on these bindings.
  void expect_in_step(const std::string& config_json, const Strings& keys) {
    // Three separate sources are read, because a change that reaches only one or two of them would
    // look right in the command's answer.
    EXPECT_EQ(in_force(), config_json);
    EXPECT_EQ(stored(), config_json);
    EXPECT_EQ(registered(), keys);
  }
  // Makes every later write of the hotkeys setting fail inside SQLite while reads and other
  // settings go on working. The trigger watches inserts, so it relies on the store writing with an
  // INSERT even when the row exists already.
  void make_store_fail() {
    auto guard = core::lock_connection(app.state()->db);
    ASSERT_TRUE(guard->connection().execute_batch(
        "CREATE TRIGGER no_hotkeys BEFORE INSERT ON settings WHEN NEW.key = 'hotkeys' "
        "BEGIN SELECT RAISE(ABORT, 'settings are read-only'); END"));
  }

  // The order of these members matters, since they are destroyed in reverse. The dispatcher goes
  // before the app it refers to, the app before its runtime and shell, and the directory goes
  // last, after the app has let go of the database file in it.
  cv::testing::TempDir dir;
  shell::headless::HeadlessShell shell{test::headless_options()};
  rt::Runtime runtime{rt::RuntimeOptions{1, 2}};
  App app{shell, runtime};
  Dispatcher dispatcher{app, "app://localhost"};
};

TEST_F(HotkeyCommands, WithManualGetShowsEachTargetsCommandAndOnKdeWhereToBindIt) {
  // Only the strategy in the state is switched. The shortcuts the fixture registered stay in
  // place, which does not matter to hotkeys_get.
  app.module_state<HotkeysState>().strategy = HotkeyStrategy::Manual;
  auto exe = running_executable();
  ASSERT_TRUE(exe);
  // The commands start with the path of the running program, quoted as a shell word, so the
  // expected value is computed the same way.
  const std::string program = shell_word(exe->string());
  // The second text is the expected bindIn: kde is passed on by name, while sway comes out as
  // "unknown".
  for (const auto& [desktop, bind_in] : {std::pair{"kde", "kde"}, std::pair{"sway", "unknown"}}) {
    app.state()->session = platform::Session{"linux", true, desktop};
    // All four targets get a command, the quick note included, although it has no binding in this
    // configuration.
    EXPECT_EQ(call("hotkeys_get"), std::string("ok {\"config\":") + kDefaults +
                                       ",\"strategy\":\"Manual\",\"commands\":["
                                       "{\"target\":\"notes\",\"command\":\"" +
                                       program +
                                       " toggle notes\"},"
                                       "{\"target\":\"quick-note\",\"command\":\"" +
                                       program +
                                       " toggle quick-note\"},"
                                       "{\"target\":\"clipboard\",\"command\":\"" +
                                       program +
                                       " toggle clipboard\"},"
                                       "{\"target\":\"ports\",\"command\":\"" +
                                       program +
                                       " toggle ports\"}],"
                                       "\"bindIn\":\"" +
                                       bind_in + "\"}")
        << desktop;
  }
}

TEST_F(HotkeyCommands, GetShowsTheBindingsAndTheStrategy) {
  // The commands are filled in for Manual only. With Plugin the list is empty and bindIn is
  // "unknown".
  EXPECT_EQ(call("hotkeys_get"), std::string("ok {\"config\":") + kDefaults +
                                     ",\"strategy\":\"Plugin\",\"commands\":[],\"bindIn\":\"unknown\"}");
}

TEST_F(HotkeyCommands, SetChangesOneBindingEverywhere) {
  const std::string with_quick =
      R"({"notes":"Super+Alt+N","quickNote":"Ctrl+Alt+Q","clipboard":"Super+Alt+V","ports":"Super+Alt+P"})";
  // Created after the fixture's own registration, so the comparison below sees only what the
  // command logs.
  Capture capture;
  // "capture" is an alias of the quick note. The accelerator is stored in canonical spelling,
  // ctrl+alt+q as Ctrl+Alt+Q, and the answer is the whole new configuration.
  EXPECT_EQ(call("hotkeys_set", R"({"target":"capture","accel":"ctrl+alt+q"})"), "ok " + with_quick);
  expect_in_step(with_quick, {"Ctrl+Alt+Q", "Super+Alt+N", "Super+Alt+P", "Super+Alt+V"});
  // The whole list is compared, so a successful change logs exactly this one line. It uses the
  // debug form, with quick_note where the JSON has quickNote.
  EXPECT_EQ(
      capture.lines,
      (Strings{"INFO corvantis_lib::commands::hotkeys hotkeys updated next=HotkeyConfig { notes: \"Super+Alt+N\", "
               "quick_note: \"Ctrl+Alt+Q\", clipboard: \"Super+Alt+V\", ports: \"Super+Alt+P\" }"}));

  // An alias names its target; a blank text clears the binding.
  const std::string cleared =
      R"({"notes":"","quickNote":"Ctrl+Alt+Q","clipboard":"Super+Alt+V","ports":"Super+Alt+P"})";
  EXPECT_EQ(call("hotkeys_set", R"({"target":"note","accel":"  "})"), "ok " + cleared);
  expect_in_step(cleared, {"Ctrl+Alt+Q", "Super+Alt+P", "Super+Alt+V"});
}

TEST_F(HotkeyCommands, RefusedChangesLeaveEverythingAsItWas) {
  struct Case {
    const char* name;
    const char* args;
    std::string answer;
  };
  // Target words are case-sensitive, so "Notes" is unknown while "notes" works. Messages show a
  // parsed accelerator in canonical form, shift+p as Shift+P, but an unparsed one as it was typed.
  // The last case is answered with a plain string instead of an object with a code.
  const Case cases[] = {
      {"a target without a hotkey", R"({"target":"ai","accel":"Ctrl+Alt+A"})",
       R"(rejected {"code":"invalid","message":"unknown hotkey target ai"})"},
      {"a word that is no target", R"({"target":"Notes","accel":"Ctrl+Alt+A"})",
       R"(rejected {"code":"invalid","message":"unknown hotkey target Notes"})"},
      {"an accelerator another target holds", R"({"target":"notes","accel":"Super+Alt+V"})",
       R"(rejected {"code":"invalid","message":"Super+Alt+V is already used for clipboard"})"},
      {"no modifier", R"({"target":"ports","accel":"shift+p"})",
       R"(rejected {"code":"invalid","message":"Shift+P: add Ctrl, Alt or Super so it does not steal normal typing"})"},
      {"not an accelerator", R"({"target":"ports","accel":"Ctrl+Esc"})",
       R"(rejected {"code":"invalid","message":"invalid accelerator \"Ctrl+Esc\": expected e.g. \"Super+Shift+N\""})"},
      {"no accel argument", R"({"target":"ports"})",
       "rejected \"invalid args `accel` for command `hotkeys_set`: command hotkeys_set missing required key accel\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("hotkeys_set", c.args), c.answer) << c.name;
    // Checked after each case, so that a change slipping through is reported with the case that
    // made it.
    expect_in_step(kDefaults, kDefaultKeys);
  }
}

// A change that fails half way puts the previous bindings back, so that what
// is registered, the state and the stored value keep agreeing.
TEST_F(HotkeyCommands, AFailedChangeRegistersThePreviousBindingsAgain) {
  // Notes comes before clipboard, so Super+Alt+N is already registered again when Super+Alt+1 is
  // refused. Without the step back, that one key would be all that is left.
  shell.recording_shortcuts()->refuse("Super+Alt+1");
  // The refused accelerator is also given on its own under values, next to a reason the page can
  // act on without reading the message.
  EXPECT_EQ(call("hotkeys_set", R"({"target":"clipboard","accel":"super+alt+1"})"),
            R"(rejected {"code":"hotkey","message":"Super+Alt+1: cannot register shortcut Super+Alt+1",)"
            R"("reason":"hotkey_taken","values":{"accel":"Super+Alt+1"}})");
  expect_in_step(kDefaults, kDefaultKeys);

  // Installed only now, so that the first failure could come from the shortcut service alone.
  // Super+Alt+2 is not refused, which leaves the store as the cause of the second.
  make_store_fail();
  EXPECT_EQ(call("hotkeys_set", R"({"target":"clipboard","accel":"super+alt+2"})"),
            R"(rejected {"code":"internal","message":"database error: settings are read-only",)"
            R"("reason":"storage_failed","values":{}})");
  expect_in_step(kDefaults, kDefaultKeys);
  // The defaults are in force already, yet a reset still writes them and so meets the same
  // failure.
  EXPECT_EQ(call("hotkeys_reset"), R"(rejected {"code":"internal","message":"database error: settings are read-only",)"
                                   R"("reason":"storage_failed","values":{}})");
  expect_in_step(kDefaults, kDefaultKeys);
}

TEST_F(HotkeyCommands, ResetRestoresTheDefaults) {
  // Setup steps: only success matters here, so just the start of the answer is compared.
  ASSERT_EQ(call("hotkeys_set", R"({"target":"quick-note","accel":"Ctrl+Alt+Q"})").substr(0, 3), "ok ");
  ASSERT_EQ(call("hotkeys_set", R"({"target":"ports","accel":"Ctrl+Alt+P"})").substr(0, 3), "ok ");
  EXPECT_EQ(call("hotkeys_reset"), std::string("ok ") + kDefaults);
  expect_in_step(kDefaults, kDefaultKeys);

  // A reset whose registration fails keeps the bindings in force.
  ASSERT_EQ(call("hotkeys_set", R"({"target":"ports","accel":"Ctrl+Alt+P"})").substr(0, 3), "ok ");
  const std::string ports = R"({"notes":"Super+Alt+N","quickNote":"","clipboard":"Super+Alt+V","ports":"Ctrl+Alt+P"})";
  // Ports is the last target, so notes and clipboard of the defaults are registered before the
  // refusal. The bindings in force, with Ctrl+Alt+P, must then come back as a whole.
  shell.recording_shortcuts()->refuse("Super+Alt+P");
  EXPECT_EQ(call("hotkeys_reset"),
            R"(rejected {"code":"hotkey","message":"Super+Alt+P: cannot register shortcut Super+Alt+P",)"
            R"("reason":"hotkey_taken","values":{"accel":"Super+Alt+P"}})");
  expect_in_step(ports, {"Ctrl+Alt+P", "Super+Alt+N", "Super+Alt+V"});
}

// A bad accelerator is not a rejected call here: the verdict travels inside an "ok" answer, with
// the message in error and a short word in refusal. Only an unknown target is rejected.
TEST_F(HotkeyCommands, CheckJudgesWithoutChangingAnything) {
  struct Case {
    const char* name;
    const char* args;
    std::string answer;
  };
  const std::string missing = "add Ctrl, Alt or Super so it does not steal normal typing";
  // The input method warning depends on the modifiers: Super alone or with Shift sets it, Super
  // with Alt does not. A blank text is unreadable here, whereas hotkeys_set takes it as clearing
  // the binding. A target's own accelerator is no clash, so clip may ask for Super+Alt+V, but
  // ports asking for it gets in_use and the holder's name.
  const Case cases[] = {
      {"no modifier", R"({"target":"notes","accel":"Shift+A"})",
       R"(ok {"normalized":"Shift+A","error":"Shift+A: )" + missing +
           R"(","conflicts":[],"inputMethodWarning":false,"refusal":"needs_modifier","usedBy":null})"},
      {"Super alone warns of input methods", R"({"target":"notes","accel":"super+space"})",
       R"(ok {"normalized":"Super+SPACE","error":null,"conflicts":[],"inputMethodWarning":true,"refusal":null,"usedBy":null})"},
      {"Super with Alt does not", R"({"target":"notes","accel":"super+alt+space"})",
       R"(ok {"normalized":"Super+Alt+SPACE","error":null,"conflicts":[],"inputMethodWarning":false,"refusal":null,"usedBy":null})"},
      {"Super with Shift still does", R"({"target":"notes","accel":"super+shift+k"})",
       R"(ok {"normalized":"Super+Shift+K","error":null,"conflicts":[],"inputMethodWarning":true,"refusal":null,"usedBy":null})"},
      {"a blank text is a parse error here", R"({"target":"notes","accel":" "})",
       R"(ok {"normalized":" ","error":"invalid accelerator \" \": expected e.g. \"Super+Shift+N\"","conflicts":[],"inputMethodWarning":false,"refusal":"unreadable","usedBy":null})"},
      {"the target's own binding is fine", R"({"target":"clip","accel":"alt+super+v"})",
       R"(ok {"normalized":"Super+Alt+V","error":null,"conflicts":[],"inputMethodWarning":false,"refusal":null,"usedBy":null})"},
      {"another target's binding", R"({"target":"ports","accel":"alt+super+v"})",
       R"(ok {"normalized":"Super+Alt+V","error":"Super+Alt+V is already used for clipboard","conflicts":[],"inputMethodWarning":false,"refusal":"in_use","usedBy":"clipboard"})"},
      {"an unknown target", R"({"target":"system","accel":"Ctrl+Alt+S"})",
       R"(rejected {"code":"invalid","message":"unknown hotkey target system"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(call("hotkeys_check", c.args), c.answer) << c.name;
  expect_in_step(kDefaults, kDefaultKeys);
}

TEST_F(HotkeyCommands, CheckUnderGnomeListsTheDesktopsConflicts) {
  // Two calls are scripted, one schema with a matching shortcut and an empty list of custom
  // keybindings. The other schemas add nothing to the result.
  platform::testing::FakeGsettings fake(
      {{{"list-recursively", "org.gnome.desktop.wm.keybindings"},
        platform::testing::prints("org.gnome.desktop.wm.keybindings show-desktop ['<Super>d']")},
       {{"get", "org.gnome.settings-daemon.plugins.media-keys", "custom-keybindings"},
        platform::testing::prints("@as []")}});
  // The desktop is searched under this strategy. With Plugin, as in the test above, the conflicts
  // stay empty.
  app.module_state<HotkeysState>().strategy = HotkeyStrategy::GnomeKeybinding;
  // A conflict with the desktop is information and not a refusal: error and refusal stay null.
  // "win" is read as Super.
  EXPECT_EQ(
      call("hotkeys_check", R"({"target":"notes","accel":"win+D"})"),
      R"(ok {"normalized":"Super+D","error":null,"conflicts":["GNOME: show desktop"],"inputMethodWarning":true,"refusal":null,"usedBy":null})");
  EXPECT_EQ(call("hotkeys_get"), std::string("ok {\"config\":") + kDefaults +
                                     ",\"strategy\":\"GnomeKeybinding\",\"commands\":[],\"bindIn\":\"unknown\"}");
}

TEST_F(HotkeyCommands, SuspendAndResume) {
  EXPECT_EQ(call("hotkeys_suspend"), "ok null");
  // Suspending takes away the registrations alone. State and store keep the bindings, which is
  // what lets resume bring them back.
  EXPECT_EQ(registered(), Strings{});
  EXPECT_EQ(in_force(), kDefaults);
  EXPECT_EQ(stored(), kDefaults);
  // A change while suspended registers at once.
  const std::string quick =
      R"({"notes":"Super+Alt+N","quickNote":"Ctrl+Alt+Q","clipboard":"Super+Alt+V","ports":"Super+Alt+P"})";
  EXPECT_EQ(call("hotkeys_set", R"({"target":"quick-note","accel":"Ctrl+Alt+Q"})"), "ok " + quick);
  // Suspending again after the change makes resume responsible for the new binding. A resume that
  // replayed the set from the first suspend would lose Ctrl+Alt+Q.
  EXPECT_EQ(call("hotkeys_suspend"), "ok null");
  EXPECT_EQ(call("hotkeys_resume"), "ok null");
  expect_in_step(quick, {"Ctrl+Alt+Q", "Super+Alt+N", "Super+Alt+P", "Super+Alt+V"});
}

// Removing the hotkeys can fail, and the page is told so.
TEST_F(HotkeyCommands, SuspendAndResumeFailuresAreAnswered) {
  // Makes the service's operations fail until the error is cleared with nullopt further down.
  shell.recording_shortcuts()->fail_with(shell::Error{shell::ErrorKind::platform, "the X server went away"});
  Capture capture;
  // This failure concerns no single accelerator, so the answer has neither reason nor values.
  EXPECT_EQ(call("hotkeys_suspend"), R"(rejected {"code":"hotkey","message":"the X server went away"})");
  EXPECT_EQ(capture.lines,
            (Strings{"WARN corvantis_lib::hotkeys failed to unregister hotkeys error=the X server went away"}));
  EXPECT_EQ(call("hotkeys_resume"), R"(rejected {"code":"hotkey","message":"the X server went away"})");
  shell.recording_shortcuts()->fail_with(std::nullopt);
  // Once the service works again, a plain resume is enough: it leaves exactly the default set,
  // whatever the failed calls left behind.
  EXPECT_EQ(call("hotkeys_resume"), "ok null");
  EXPECT_EQ(registered(), kDefaultKeys);
}

}  // namespace
}  // namespace cv::app
