/*
 * Checks the main tray: its table of texts, the menu built from it and what each entry does when
 * chosen. The menu is composed from the language in force and the capture state, so the tests
 * change the language sources or the pause and read the menu again. Clicks go through the shell or
 * straight to the handler, and their effect is read from the recorded window calls, the clipboard
 * state and the exit code. Since the pause is kept in memory, in the settings and as the menu's
 * check mark, the tests compare all three.
 */
#include "tray/tray.hpp"

#include <gtest/gtest.h>

#include <set>

#include "app_fixture.hpp"
#include "clipboard/clipboard_state.hpp"
#include "cv/core/settings.hpp"
#include "cv/testing/log_capture.hpp"
#include "tray/tray_texts.hpp"

namespace cv::app {
namespace {

using records::Language;

// The menu as lines: "text", "[x] text" / "[ ] text" for the check item, "--".
std::vector<std::string> lines(const shell::TrayMenu& menu) {
  std::vector<std::string> out;
  for (const auto& item : menu.items) {
    // The id goes before the text, so a comparison also pins which entry a click will report.
    if (auto* t = std::get_if<shell::TrayTextItem>(&item)) out.push_back(t->id + ": " + t->text);
    else if (auto* c = std::get_if<shell::TrayCheckItem>(&item))
      out.push_back(std::string(c->checked ? "[x] " : "[ ] ") + c->id + ": " + c->text);
    else out.emplace_back("--");
  }
  return out;
}

TEST(TrayTexts, EveryRowHasTwelveTextsAndEveryKeyIsUnique) {
  // Inserting tells whether the key was new, so a key used twice fails at its second row.
  std::set<std::string_view> keys;
  for (const auto& row : TRAY_TEXTS) {
    EXPECT_TRUE(keys.insert(row.key).second) << row.key;
    for (auto text : row.texts) EXPECT_FALSE(text.empty()) << row.key;
  }
  // Pins the two ends of the table.
  EXPECT_EQ(TRAY_TEXTS.front().key, "quick-note");
  EXPECT_EQ(TRAY_TEXTS.back().key, "dur_dh");
  // An unknown key gives an empty text, not an error, so a mistyped key would show up only as a
  // blank entry.
  EXPECT_EQ(tray_text(Language::En, "no-such-key"), "");
}

// One case for each of the twelve languages, so two swapped columns cannot go unnoticed.
// Placeholders such as {version} and {n} come back unfilled; putting in the values is the caller's
// part.
TEST(TrayTexts, ColumnsFollowTheLanguageOrder) {
  struct Case {
    Language language;
    std::string_view key;
    std::string_view text;
  };
  const Case cases[] = {
      {Language::En, "save-clipboard", "Save Clipboard History"},
      {Language::Vi, "quit", "Thoát Corvantis"},
      {Language::Zh, "clipboard", "剪贴板历史"},
      {Language::Ja, "update", "{version} にアップデート…"},
      {Language::Hi, "notes", "नोट्स"},
      {Language::Es, "ports", "Puertos"},
      {Language::Fr, "save-clipboard", "Enregistrer l’historique du presse-papiers"},
      {Language::Ar, "main", "فتح Corvantis"},
      {Language::Bn, "quick-note", "নতুন কুইক নোট"},
      {Language::Ru, "sys_cores", "Ядер: {n}"},
      {Language::Pt, "dur_hm", "{h} h {m} min"},
      {Language::Id, "dur_dh", "{d} h {h} j"},
  };
  for (const auto& c : cases) EXPECT_EQ(tray_text(c.language, c.key), c.text) << c.key;
}

class MainTray : public test::AppFixture {};

TEST_F(MainTray, ReadsInTheLanguageInForceWithTheMarkWhileCaptureRuns) {
  environment["LANG"] = "en_US.UTF-8";
  // The last argument is the paused state. False means capture is running, which the menu shows as
  // a set check mark.
  ASSERT_TRUE(build_tray(app, shell_config(), false));
  const auto tray = shell.tray(kMainTray);
  ASSERT_TRUE(tray);
  EXPECT_EQ(tray->tooltip, "Corvantis");
  ASSERT_TRUE(tray->image);
  EXPECT_EQ(tray->image->width, 64u);
  EXPECT_EQ(lines(tray->menu),
            (std::vector<std::string>{"quick-note: New Quick Note", "notes: Notes", "clipboard: Clipboard History",
                                      "ports: Ports", "--", "[x] pause_clipboard: Save Clipboard History", "--",
                                      "main: Open Corvantis", "quit: Quit Corvantis"}));
  // The build leaves the check item's tray and item ids in the clipboard state, which is how the
  // mark can be changed later without a new menu.
  const auto item = state_of<ClipboardState>().pause_item.get();
  ASSERT_TRUE(item);
  EXPECT_EQ(item->tray_id, "corvantis");
  EXPECT_EQ(item->item_id, "pause_clipboard");

  // Paused, in French: the system's language decides for "auto".
  environment.clear();
  system_languages = {"fr-FR"};
  EXPECT_EQ(lines(main_tray_menu(app, true)),
            (std::vector<std::string>{"quick-note: Nouvelle note rapide", "notes: Notes",
                                      "clipboard: Historique du presse-papiers", "ports: Ports", "--",
                                      "[ ] pause_clipboard: Enregistrer l’historique du presse-papiers", "--",
                                      "main: Ouvrir Corvantis", "quit: Quitter Corvantis"}));
  // A system language not in the table gives English.
  system_languages = {"de-DE"};
  EXPECT_EQ(lines(main_tray_menu(app, false))[0], "quick-note: New Quick Note");
}

TEST_F(MainTray, ClicksOpenTheirPlacesQuitAndToggleThePause) {
  ASSERT_TRUE(build_tray(app, shell_config(), false));
  struct Case {
    std::string_view item;
    std::vector<std::string> window_calls;
  };
  // Each click starts from hidden windows; what it shows tells its target.
  const Case cases[] = {
      {"quick-note", {"show note-popup", "unminimize note-popup", "set_focus note-popup"}},
      {"notes", {"show main", "unminimize main", "set_focus main"}},
      {"clipboard", {"show clip-popup", "unminimize clip-popup", "set_focus clip-popup"}},
      {"ports", {"show main", "unminimize main", "set_focus main"}},
      {"main", {"show main", "unminimize main", "set_focus main"}},
      {"update", {"show main", "unminimize main", "set_focus main"}},
      {"no-such-item", {}},
  };
  for (const auto& c : cases) {
    for (auto label : {kMainWindow, kNotePopup, kClipPopup})
      ASSERT_TRUE(shell.window_action(label, shell::WindowAction::hide));
    // Drops the records of hiding the windows, so that only the click's own calls are left.
    shell.take_window_calls();
    shell.clear_emitted();
    on_tray_menu_event(app, c.item);
    std::vector<std::string> shown;
    // Other recorded window calls are passed over; only showing, restoring and focusing tell where
    // a click led.
    for (auto& call : shell.take_window_calls())
      if (call.rfind("show ", 0) == 0 || call.rfind("unminimize ", 0) == 0 || call.rfind("set_focus ", 0) == 0)
        shown.push_back(call);
    EXPECT_EQ(shown, c.window_calls) << c.item;
  }
  EXPECT_FALSE(shell.exit_code());

  // The capture item pauses without end, stores it and clears the mark; again resumes.
  ASSERT_TRUE(shell.click_tray(kMainTray, kPauseItem));
  EXPECT_TRUE(clipboard_is_paused(state_of<ClipboardState>(), test::kNowMs));
  EXPECT_EQ(state_of<ClipboardState>().paused_until.get(), std::nullopt);
  // Index 5 is the check item, after four entries and a separator. An update entry at the top
  // would shift it.
  EXPECT_FALSE(std::get<shell::TrayCheckItem>(shell.tray(kMainTray)->menu.items[5]).checked);
  {
    // The block gives the connection back before the next click, which has to store its change in
    // the same database.
    auto guard = core::lock_connection(state().db);
    EXPECT_EQ(*core::get_setting<bool>(guard->connection(), "clipboard.paused"), true);
  }
  ASSERT_TRUE(shell.click_tray(kMainTray, kPauseItem));
  EXPECT_FALSE(clipboard_is_paused(state_of<ClipboardState>(), test::kNowMs));
  EXPECT_TRUE(std::get<shell::TrayCheckItem>(shell.tray(kMainTray)->menu.items[5]).checked);

  on_tray_menu_event(app, "quit");
  EXPECT_EQ(shell.exit_code(), 0);
}

// Starts with a stored pause whose end lies one millisecond before the test's present.
class ExpiredPause : public test::AppFixture {
 protected:
  ExpiredPause() : AppFixture(ClipboardSettings{"/tmp/images", true, test::kNowMs - 1}) {}
};

TEST_F(ExpiredPause, AClickPausesAgainWithoutEnd) {
  // The flag is still set but its end has passed, so the pause no longer counts.
  EXPECT_FALSE(clipboard_is_paused(state_of<ClipboardState>(), test::kNowMs));
  EXPECT_TRUE(pause_expired(state_of<ClipboardState>(), test::kNowMs));
  ASSERT_TRUE(build_tray(app, shell_config(), false));
  cv::testing::LogCapture log;
  // The click goes by whether the pause is in force, not by the flag. Going by the flag alone, it
  // would resume a capture that is already running.
  on_tray_menu_event(app, kPauseItem);
  // 86,400,000 ms is one day: the new pause has not inherited any end.
  EXPECT_TRUE(clipboard_is_paused(state_of<ClipboardState>(), test::kNowMs + 86'400'000));
  EXPECT_EQ(state_of<ClipboardState>().paused_until.get(), std::nullopt);
  EXPECT_EQ(log.lines,
            std::vector<std::string>{"INFO corvantis_lib::clipboard clipboard history paused=true until=None"});
}

TEST_F(MainTray, ARebuildThatTheShellRefusesKeepsTheOldMenu) {
  ASSERT_TRUE(build_tray(app, shell_config(), false));
  auto faults = std::make_shared<shell::FaultTable>();
  shell.set_fault_hook(faults->hook());
  // The fault applies to this one operation on this one tray.
  faults->set("set_tray_menu", "corvantis", shell::Error{shell::ErrorKind::platform, "the bus went away"});
  // Another language makes a rebuilt menu differ from the old one, so the English entry below
  // proves that the old menu stayed.
  system_languages = {"es"};
  cv::testing::LogCapture log;
  rebuild_tray_menu(app);
  EXPECT_EQ(lines(shell.tray(kMainTray)->menu)[0], "quick-note: New Quick Note");
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].rfind("WARN corvantis_lib::tray failed to rebuild tray menu error=", 0), 0u) << log.lines[0];

  // Taking the fault away lets the same call succeed: the earlier failure left nothing behind that
  // blocks a later rebuild.
  faults->set("set_tray_menu", "corvantis", std::nullopt);
  rebuild_tray_menu(app);
  EXPECT_EQ(lines(shell.tray(kMainTray)->menu)[0], "quick-note: Nueva nota rápida");
}

}  // namespace
}  // namespace cv::app
