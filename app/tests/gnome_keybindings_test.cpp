// The GNOME fallback against a gsettings of our own that records its
// arguments and replays the desktop's answers.
#include "hotkeys/gnome_keybindings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cv/platform/gsettings.hpp"
#include "cv/platform/testing/fake_gsettings.hpp"
#include "test_shell.hpp"

namespace cv::app {
namespace {

using platform::testing::fails;
using platform::testing::FakeGsettings;
using platform::testing::prints;
using Strings = std::vector<std::string>;

// The schema that holds the custom-keybindings list and also shortcuts of its own, such as
// terminal in the conflicts test below.
const std::string kList = "org.gnome.settings-daemon.plugins.media-keys";
// The directory under which each custom keybinding has its own subdirectory. The closing slash
// matters, because entry names are appended directly.
const std::string kPrefix = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";
// Schema and path joined by a colon, the form gsettings takes for a schema that has no fixed path.
// It is built from kPrefix during initialisation, so kPrefix has to stay declared above it.
const std::string kEntry = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:" + kPrefix;

// The result is dereferenced unchecked, so callers may only pass configurations whose accelerators
// all parse.
std::vector<HotkeyBinding> bindings_of(const HotkeyConfig& config) { return *hotkey_bindings(config); }

// Folds success and failure into one text, so a failed comparison prints the error itself.
std::string outcome(const cv::expected<void, std::string>& r) { return r ? "ok" : r.error(); }

TEST(GnomeKeybindingEntries, OnePerBindingRunningOurOwnCommandLine) {
  // The fields are notes, quick note, clipboard and ports in that order. Two are empty, hence two
  // entries.
  const auto entries = gnome_keybinding_entries(bindings_of(HotkeyConfig{"Super+Alt+N", "Ctrl+Alt+Q", "", ""}),
                                                "/opt/my apps/corvantis");
  ASSERT_EQ(entries.size(), 2u);
  // The command is held as separate words and the path with a blank is still unquoted. Quoting
  // happens only when the entry is written.
  EXPECT_EQ(entries[0], (KeybindingEntry{"notes",
                                         "Corvantis: notes",
                                         {"/opt/my apps/corvantis", "toggle", "notes"},
                                         *platform::Accel::parse("Super+Alt+N")}));
  EXPECT_EQ(entries[1].name, "Corvantis: quick-note");
  // The directory name is "corvantis-" plus the target word. That beginning is how later writes
  // tell our entries from those of other programs.
  EXPECT_EQ(entries[1].path(), kPrefix + "corvantis-quick-note/");
  // A path that is not UTF-8 is written with its bad bytes replaced.
  EXPECT_EQ(gnome_keybinding_entries(bindings_of(HotkeyConfig{"Super+Alt+N", "", "", ""}), "/opt/c\xff/corvantis")[0]
                .command[0],
            "/opt/c\xEF\xBF\xBD/corvantis");
}

TEST(GnomeSetKeybindings, WritesEachEntryThenTheListOtherProgramsFirst) {
  // "@as []" is how GVariant prints an empty string array: with no element to infer a type from,
  // the type is spelled out.
  FakeGsettings fake({{{"get", kList, "custom-keybindings"}, prints("@as []")}});
  const auto entries = gnome_keybinding_entries(bindings_of(HotkeyConfig{"Super+Alt+N", "", "Ctrl+SPACE", ""}),
                                                "/usr/bin/corvantis");
  ASSERT_EQ(outcome(gnome_set_keybindings(entries)), "ok");
  // The list comes last because it is what makes an entry count for the desktop: everything it
  // points to is complete by then. Accelerators change spelling on the way: Super+Alt+N becomes
  // <Alt><Super>n and Ctrl+SPACE becomes <Control>space.
  EXPECT_EQ(fake.calls(),
            (Strings{
                "get | " + kList + " | custom-keybindings",
                "set | " + kEntry + "corvantis-notes/ | name | 'Corvantis: notes'",
                "set | " + kEntry + "corvantis-notes/ | command | '/usr/bin/corvantis toggle notes'",
                "set | " + kEntry + "corvantis-notes/ | binding | '<Alt><Super>n'",
                "set | " + kEntry + "corvantis-clipboard/ | name | 'Corvantis: clipboard'",
                "set | " + kEntry + "corvantis-clipboard/ | command | '/usr/bin/corvantis toggle clipboard'",
                "set | " + kEntry + "corvantis-clipboard/ | binding | '<Control>space'",
                "set | " + kList + " | custom-keybindings | ['" + kPrefix + "corvantis-notes/', '" + kPrefix +
                    "corvantis-clipboard/']",
            }));

  // The quick note is no longer bound: its entry goes, other programs' entries keep their place in front.
  fake.replay({{{"get", kList, "custom-keybindings"},
                prints("['" + kPrefix + "corvantis-quick-note/', '" + kPrefix + "custom0/', '" + kPrefix +
                       "corvantis-notes/']")}});
  // Recorded calls pile up across steps, so they are dropped before the next exact comparison.
  fake.forget_calls();
  // The blank and the apostrophe force two layers of quoting. The shell layer turns the apostrophe
  // into '\'' inside a quoted word. The GVariant layer then puts a backslash before each quote and
  // backslash of that text, which gives \'\\\'\' in the expected command.
  const auto spaced = gnome_keybinding_entries(bindings_of(HotkeyConfig{"Super+Alt+N", "", "", ""}),
                                               "/opt/my apps/it's/corvantis");
  ASSERT_EQ(outcome(gnome_set_keybindings(spaced)), "ok");
  // Only the entry that lost its binding is reset. The notes entry is on the old list too, but it
  // is still bound and is simply written again.
  EXPECT_EQ(
      fake.calls(),
      (Strings{
          "get | " + kList + " | custom-keybindings",
          "reset-recursively | " + kEntry + "corvantis-quick-note/",
          "set | " + kEntry + "corvantis-notes/ | name | 'Corvantis: notes'",
          "set | " + kEntry + R"(corvantis-notes/ | command | '\'/opt/my apps/it\'\\\'\'s/corvantis\' toggle notes')",
          "set | " + kEntry + "corvantis-notes/ | binding | '<Alt><Super>n'",
          "set | " + kList + " | custom-keybindings | ['" + kPrefix + "custom0/', '" + kPrefix + "corvantis-notes/']",
      }));

  // No entries: every one of ours goes, the others stay.
  fake.forget_calls();
  // The fake replays its answers and does not carry out writes, so the list read here is still the
  // scripted one with the quick note in it. That is why the quick note is reset a second time.
  ASSERT_EQ(outcome(gnome_set_keybindings({})), "ok");
  EXPECT_EQ(fake.calls(), (Strings{
                              "get | " + kList + " | custom-keybindings",
                              "reset-recursively | " + kEntry + "corvantis-quick-note/",
                              "reset-recursively | " + kEntry + "corvantis-notes/",
                              "set | " + kList + " | custom-keybindings | ['" + kPrefix + "custom0/']",
                          }));
}

TEST(GnomeSetKeybindings, AFailureOnTheWayLeavesTheListAsItWas) {
  // The defaults bind notes, clipboard and ports, so a complete run would go on to the ports after
  // the failure scripted below.
  const auto entries = gnome_keybinding_entries(bindings_of(default_hotkeys()), "/usr/bin/corvantis");
  // The scripted failure matches the whole argument list, so just the clipboard's command write
  // fails and the writes before it succeed.
  FakeGsettings fake({{{"get", kList, "custom-keybindings"}, prints("@as []")},
                      {{"set", kEntry + "corvantis-clipboard/", "command", "'/usr/bin/corvantis toggle clipboard'"},
                       fails(1, "No such schema")}});
  // The error names the failed call with its arguments, then the text gsettings gave.
  EXPECT_EQ(
      outcome(gnome_set_keybindings(entries)),
      "gsettings set " + kEntry + "corvantis-clipboard/ command '/usr/bin/corvantis toggle clipboard': No such schema");
  const Strings calls = fake.calls();
  ASSERT_EQ(calls.size(), 6u);  // the list, the notes' three keys, the clipboard's name and command
  // The failing call is the last one recorded: no binding key, no ports entry and no list write
  // follow. The notes entry is written by then, but the list does not point to it.
  EXPECT_EQ(calls.back(), "set | " + kEntry + "corvantis-clipboard/ | command | '/usr/bin/corvantis toggle clipboard'");

  // If the list cannot be read, the error of that first call is returned.
  fake.replay({{{"get", kList, "custom-keybindings"}, fails(1, "dconf is gone")}});
  EXPECT_EQ(outcome(gnome_set_keybindings(entries)), "gsettings get " + kList + " custom-keybindings: dconf is gone");
}

TEST(GnomeKeybindingConflicts, TheDesktopsShortcutsAndOtherProgramsKeybindings) {
  // Each answer carries one edge case. <Primary> counts as Ctrl, a line may end in \r\n, a line
  // without a value is skipped, and a failing schema does not stop the search. Among the custom
  // entries, custom1 has no readable binding, corvantis-notes matches but is our own, and custom2
  // matches but has no readable name.
  FakeGsettings fake({
      {{"list-recursively", "org.gnome.desktop.wm.keybindings"},
       prints("org.gnome.desktop.wm.keybindings switch-to-workspace-1 ['<Super>Home', '<Primary><Alt>t']\r\n"
              "org.gnome.desktop.wm.keybindings maximize ['<Super>Up']\n"
              "org.gnome.desktop.wm.keybindings broken\n"
              "org.gnome.desktop.wm.keybindings minimize ['<Control><Alt>t', '<Primary><Alt>t']")},
      {{"list-recursively", "org.gnome.shell.keybindings"}, fails(1, "No such schema")},
      {{"list-recursively", "org.gnome.mutter.keybindings"},
       prints("org.gnome.mutter.keybindings toggle-tiled-left []")},
      {{"list-recursively", "org.gnome.settings-daemon.plugins.media-keys"},
       prints(kList + " terminal '<Primary><Alt>t'")},
      {{"get", kList, "custom-keybindings"},
       prints("['" + kPrefix + "custom0/', '" + kPrefix + "custom1/', '" + kPrefix + "corvantis-notes/', '" + kPrefix +
              "custom2/']")},
      {{"get", kEntry + "custom0/", "binding"}, prints("'<Control><Alt>t'")},
      {{"get", kEntry + "custom0/", "name"}, prints("'Terminal \\'new\\''")},
      {{"get", kEntry + "custom1/", "binding"}, fails(1, "gone")},
      {{"get", kEntry + "corvantis-notes/", "binding"}, prints("'<Primary><Alt>t'")},
      {{"get", kEntry + "custom2/", "binding"}, prints("'<Ctrl><Alt>T'")},
      {{"get", kEntry + "custom2/", "name"}, fails(1, "unreadable")},
  });
  // Schema hits come first, then custom shortcuts in list order. Dashes in key names become
  // blanks. Minimize holds the same accelerator in two spellings and is reported once. The entry
  // without a readable name is shown by its path.
  EXPECT_EQ(gnome_keybinding_conflicts(*platform::Accel::parse("Ctrl+Alt+T")),
            (Strings{"GNOME: switch to workspace 1", "GNOME: minimize", "GNOME: terminal",
                     "Custom shortcut: Terminal 'new'", "Custom shortcut: " + kPrefix + "custom2/"}));
  // Up is no key of ours: the maximize shortcut never conflicts.
  EXPECT_EQ(gnome_keybinding_conflicts(*platform::Accel::parse("Super+U")), Strings{});

  // Without the list the search ends with what the schemas gave.
  fake.replay({{{"list-recursively", "org.gnome.mutter.wayland.keybindings"},
                prints("org.gnome.mutter.wayland.keybindings restore-shortcuts ['<Super>Escape', '<Super>space']")},
               {{"get", kList, "custom-keybindings"}, fails(1, "no list")}});
  // The first of the two accelerators does not match and the second does, which is enough for a
  // hit.
  EXPECT_EQ(gnome_keybinding_conflicts(*platform::Accel::parse("super+space")), (Strings{"GNOME: restore shortcuts"}));
}

TEST(GnomeRegistration, RegisterAndUnregisterWriteThroughGsettings) {
  FakeGsettings fake({{{"get", kList, "custom-keybindings"}, prints("@as []")}});
  // The shortcut service is not added to this shell, so registration has to succeed without it.
  shell::headless::HeadlessShell shell{test::headless_options()};
  rt::Runtime runtime{rt::RuntimeOptions{1, 1}};
  App app{shell, runtime};
  ASSERT_TRUE(register_hotkeys(app, HotkeyStrategy::GnomeKeybinding, HotkeyConfig{"", "", "Super+Alt+V", ""}));
  // The command holds the path of the running program, here the test binary, so the expected text
  // is computed with the same two quoting steps instead of being fixed.
  const std::string exe = platform::shell_join(std::vector{running_executable()->string()});
  EXPECT_EQ(fake.calls(), (Strings{
                              "get | " + kList + " | custom-keybindings",
                              "set | " + kEntry + "corvantis-clipboard/ | name | 'Corvantis: clipboard'",
                              "set | " + kEntry + "corvantis-clipboard/ | command | " +
                                  platform::gvariant_quote(exe + " toggle clipboard"),
                              "set | " + kEntry + "corvantis-clipboard/ | binding | '<Alt><Super>v'",
                              "set | " + kList + " | custom-keybindings | ['" + kPrefix + "corvantis-clipboard/']",
                          }));
  EXPECT_EQ(shell.global_shortcuts(), nullptr);  // nothing of the shell's own is asked for

  // The earlier writes never reached the fake's answers, so the list with our entry has to be
  // scripted before unregistering.
  fake.replay({{{"get", kList, "custom-keybindings"}, prints("['" + kPrefix + "corvantis-clipboard/']")}});
  fake.forget_calls();
  ASSERT_TRUE(unregister_hotkeys(app, HotkeyStrategy::GnomeKeybinding));
  // Unregistering is the same write with no entries: ours is reset, then the list is written
  // without it, here as a plain [].
  EXPECT_EQ(fake.calls(), (Strings{"get | " + kList + " | custom-keybindings",
                                   "reset-recursively | " + kEntry + "corvantis-clipboard/",
                                   "set | " + kList + " | custom-keybindings | []"}));
}

}  // namespace
}  // namespace cv::app
