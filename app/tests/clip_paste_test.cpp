// Paste-back through the dispatcher against the fake desktop, with the run
// time on a manual clock stepped to each of the command's waits, so that the
// times the desktop sees are exact.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "clipboard_fixture.hpp"
#include "cv/clipboard/store.hpp"
#include "cv/imaging/encode.hpp"
#include "cv/platform/clipboard_writer.hpp"
#include "windows/windows.hpp"

namespace cv::app {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;
using platform::Key;
using platform::KeyEvent;

// The fake records a raise with the handle in decimal: 0x2a00007 is 42 * 1048576 + 7 = 44040199,
// the number in the expected desktop lines.
constexpr platform::WindowHandle kEditor = 0x2a00007;

// One pick and what it leaves behind. An empty setup is skipped, and popup_hidden is false where
// the popup must stay open.
struct Case {
  std::string name;
  std::string args;
  std::function<void()> setup;
  std::string answer;
  Lines desktop;  // what the desktop was asked, with the time since the call
  Lines log;      // of the clipboard commands
  bool popup_hidden;
  std::string clipboard;
};

class ClipPaste : public test::ClipboardFixture {
 protected:
  // The text becomes entry 1 and the picture entry 2, the ids the cases pick. start_state comes
  // first because the store is filled through its database, and EXPECT is used because gtest's
  // fatal assertions cannot stand in a constructor.
  ClipPaste() {
    start_state();
    auto guard = core::lock_connection(state().db);
    auto& c = guard->connection();
    // An 8 by 6 picture at four bytes a pixel needs 8 * 6 * 4 = 192 bytes.
    imaging::Image image{8, 6, std::vector<std::uint8_t>(8 * 6 * 4, 120)};
    auto prepared = clipboard::prepare_image("image/png", *imaging::encode_png(image), {});
    EXPECT_TRUE(clipboard::ClipStore::add(c, dir / "clipboard-images", {clipboard::CaptureItem::Text{"hello"}},
                                          std::nullopt, test::kClipStartMs - 2000, {}));
    // The item holds a reference to the prepared image, so prepared has to live until add returns.
    EXPECT_TRUE(clipboard::ClipStore::add(c, dir / "clipboard-images",
                                          {clipboard::CaptureItem::Image{std::cref(*prepared)}}, std::nullopt,
                                          test::kClipStartMs - 1000, {}));
  }
};

// The expected times fit looks 15 ms apart: a window in front after 100 ms is seen at 105 ms and
// gets its keys at 105 + 40 = 145 ms, and modifiers released at 200 ms are seen up at 210 ms,
// which gives 250 ms. Where a paste fails after the entry was written, the clipboard still holds
// the entry.
TEST_F(ClipPaste, APickedEntryIsPastedIntoTheRememberedWindow) {
  const std::string front =
      R"(rejected {"code":"paste_failed","message":"could not bring the window back to the front"})";
  const std::string gone = R"(rejected {"code":"paste_failed","message":"the window to paste into is gone"})";
  const Case cases[] = {
      // clang-format off
      {"a text goes in with Shift+Insert 40 ms after the window is in front", R"({"id":1})", {}, "ok null",
       {"raise 44040199 at 0ms", "keys Shift+Insert at 40ms"}, {"INFO auto-pasted"}, true, "hello"},
      {"a picture goes in with Ctrl+V", R"({"id":2})", {}, "ok null",
       {"raise 44040199 at 0ms", "keys Ctrl+V at 40ms"}, {"INFO auto-pasted"}, true, "<png>"},
      {"a window that comes to the front after 100 ms gets the keys 40 ms after the look that saw it",
       R"({"id":1})", [this] { fake.paste.raise_takes(100ms); }, "ok null",
       {"raise 44040199 at 0ms", "keys Shift+Insert at 145ms"}, {"INFO auto-pasted"}, true, "hello"},
      {"a window that never comes to the front fails at the first look 400 ms after the raise", R"({"id":1})",
       [this] { fake.paste.raise_takes(std::nullopt); }, front, {"raise 44040199 at 0ms"},
       {"WARN auto-paste failed error=could not bring the window back to the front"}, true, "hello"},
      {"the hotkey's modifiers still held delay the keys until they are up", R"({"id":1})",
       [this] { fake.paste.hold_modifiers_until(200ms); }, "ok null",
       {"raise 44040199 at 0ms", "keys Shift+Insert at 250ms"}, {"INFO auto-pasted"}, true, "hello"},
      {"a desktop that takes fewer than four events refused the keys", R"({"id":1})",
       [this] { fake.paste.accept_events(3); },
       R"(rejected {"code":"paste_failed","message":"the desktop refused the key presses"})",
       {"raise 44040199 at 0ms", "keys Shift+Insert at 40ms"},
       {"WARN auto-paste failed error=the desktop refused the key presses"}, true, "hello"},
      {"a window closed after the popup opened is gone; the entry stays on the clipboard", R"({"id":1})",
       [this] { fake.paste.close_window(kEditor); }, gone, {},
       {"WARN auto-paste failed error=the window to paste into is gone"}, true, "hello"},
      {"a token that is no text fails after the entry went onto the clipboard", R"({"id":1})",
       [this] { put_setting("clipboard.paste_token", "42"); },
       R"(rejected {"code":"paste_failed","message":"json error: invalid type: integer `42`, expected a string at line 1 column 2"})",
       {}, {"WARN auto-paste failed error=json error: invalid type: integer `42`, expected a string at line 1 column 2"},
       true, "hello"},
      {"a token that is text is read and left as it is; another method pastes the same", R"({"id":1})",
       [this] {
         // Settings are stored as JSON, so a text keeps its quotes inside the raw string; the bare
         // 42 of the case above is a number and is refused.
         put_setting("clipboard.paste_token", R"("tok")");
         ASSERT_EQ(call("clip_set_paste_method", R"({"method":"portal"})"), "ok null");
       },
       "ok null", {"raise 44040199 at 0ms", "keys Shift+Insert at 40ms"}, {"INFO auto-pasted"}, true, "hello"},
      {"an id without a row answers not found and leaves the popup alone", R"({"id":9})", {},
       R"(rejected {"code":"not_found","message":"clipboard entry 9 not found",)"
       R"("reason":"entry_gone","values":{}})", {}, {}, false, "before"},
      // clang-format on
  };
  // The cases share the database, the settings and the clipboard, so the loop puts back what an
  // earlier case may have changed before it runs setup.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A desktop of its own for each case, the editor remembered as the popup opened.
    auto& desktop = fake.paste;
    // Forgets the calls, the sent keys and the limits of the case before, such as
    // accept_events(3), which would make a later paste fail.
    desktop.reset();
    // The second argument is the moment the desktop counts as 0 ms.
    desktop.use_clock(*steady, steady->now());
    desktop.add_window(kEditor);
    // Showing the popup takes note of the window in front, so the foreground has to be set before
    // that.
    fake.foreground_window.current = kEditor;
    // A marker text: the case with an unknown id must still find it, the others must find their
    // entry in its place.
    ASSERT_TRUE(platform::write_clipboard_text(fake.clipboard, "before"));
    show_window(app, WindowTarget::Clipboard, test::kClipStartMs);
    {
      auto guard = core::lock_connection(state().db);
      // Tokens written by a setup stay in the database, and the 42 of one case would make the next
      // paste fail too. The block gives the connection back before setup and the command need it.
      ASSERT_TRUE(core::delete_setting(guard->connection(), "clipboard.paste_token"));
    }
    // One setup switches the method to portal, so the next case has to be brought back to Auto.
    clipboard_state().paste_method.with([](auto& m) { m = records::PasteMethod::Auto; });
    // Setup runs with the popup already open, so close_window takes away a window that has been
    // remembered.
    if (c.setup) c.setup();
    // Created after setup, so that it holds the lines of the paste and not those of a command that
    // setup called.
    test::TargetLog log("corvantis_lib::commands::clipboard");

    // The command waits on the manual clock, so something has to move that clock while the call
    // runs; call_stepping does it.
    EXPECT_EQ(call_stepping("clip_paste", c.args), c.answer);
    EXPECT_EQ(desktop.calls(), c.desktop);
    EXPECT_EQ(log.take(), c.log);
    EXPECT_EQ(shell.window_state(kClipPopup)->visible, !c.popup_hidden);
    // A picture is recognised by its PNG block, because the text helper has nothing to show for
    // it.
    const bool picture = fake.clipboard.content().contains(fake.clipboard.register_format("PNG"));
    EXPECT_EQ(picture ? "<png>" : text_on_clipboard(), c.clipboard);
    // Two desktop calls and a good answer mean a raise and a full key press. The modifier goes
    // down first and comes up last, or the key would reach the window without it.
    if (c.desktop.size() == 2 && c.answer == "ok null") {
      const Key modifier = picture ? Key::Control : Key::Shift;
      const Key key = picture ? Key::V : Key::Insert;
      EXPECT_EQ(desktop.sent(),
                (std::vector<KeyEvent>{{modifier, true}, {key, true}, {key, false}, {modifier, false}}));
    }
  }
}

// The order of the steps matters: the copy and the picture come first because they must leave
// paste_keys_text empty, and the pasted text comes last because it fills it.
TEST_F(ClipPaste, OnlyATextPastedWithTheKeysIsOfferedWhereTheyReadIt) {
  fake.paste.use_clock(*steady, steady->now());
  fake.paste.add_window(kEditor);
  fake.foreground_window.current = kEditor;
  show_window(app, WindowTarget::Clipboard, test::kClipStartMs);
  ASSERT_EQ(call("clip_copy", R"({"id":1})"), "ok null");
  EXPECT_EQ(fake.clipboard.paste_keys_text(), std::nullopt) << "a copy is pasted by the user, from the clipboard";
  ASSERT_EQ(call_stepping("clip_paste", R"({"id":2})"), "ok null");
  EXPECT_EQ(fake.clipboard.paste_keys_text(), std::nullopt) << "Ctrl+V reads the clipboard";
  ASSERT_EQ(call_stepping("clip_paste", R"({"id":1})"), "ok null");
  EXPECT_EQ(fake.clipboard.paste_keys_text(), "hello");
  EXPECT_EQ(text_on_clipboard(), "hello");
}

// Ctrl+V in a terminal is a key of its own (xterm types the control character 0x16).
TEST_F(ClipPaste, OverATerminalAFileListGoesInAsItsPathsAndAPictureIsNotPasted) {
  // The space in the name shows that a path goes in as it is, without quotes or escapes.
  const auto file = dir / "a b.txt";
  // The file has to exist before canonical is called, which fails on a missing path.
  std::ofstream(file) << "x";
  const std::string path = std::filesystem::canonical(file).string();
  {
    auto guard = core::lock_connection(state().db);
    const std::vector<std::string> paths{path};
    // The list becomes entry 3, after the two entries of the fixture.
    ASSERT_TRUE(clipboard::ClipStore::add(guard->connection(), dir / "clipboard-images",
                                          {clipboard::CaptureItem::Files{paths}}, std::nullopt,
                                          test::kClipStartMs - 500, {}));
  }
  struct PickCase {
    std::string name;
    bool terminal;
    std::string args;
    std::string answer;
    Lines desktop;
    std::optional<std::string> paste_keys_text;
  };
  // The cases run in this order on one clipboard. The last pick is refused, so the keys text it
  // finds is still the hello offered by the case before it.
  const PickCase cases[] = {
      {"a file list over a terminal",
       true,
       R"({"id":3})",
       "ok null",
       {"raise 44040199 at 0ms", "keys Shift+Insert at 40ms"},
       path},
      {"a file list over another window",
       false,
       R"({"id":3})",
       "ok null",
       {"raise 44040199 at 0ms", "keys Ctrl+V at 40ms"},
       path},
      {"a text over a terminal",
       true,
       R"({"id":1})",
       "ok null",
       {"raise 44040199 at 0ms", "keys Shift+Insert at 40ms"},
       "hello"},
      {"a picture over a terminal",
       true,
       R"({"id":2})",
       R"(rejected {"code":"paste_failed","message":"a terminal cannot take a picture"})",
       {},
       "hello"},
  };
  for (const PickCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the earlier window, since the same handle is a terminal in one case and a plain window
    // in the next.
    fake.paste.reset();
    fake.paste.use_clock(*steady, steady->now());
    if (c.terminal) fake.paste.add_terminal(kEditor);
    else fake.paste.add_window(kEditor);
    fake.foreground_window.current = kEditor;
    show_window(app, WindowTarget::Clipboard, test::kClipStartMs);
    EXPECT_EQ(call_stepping("clip_paste", c.args), c.answer);
    EXPECT_EQ(fake.paste.calls(), c.desktop);
    EXPECT_EQ(fake.clipboard.paste_keys_text(), c.paste_keys_text);
  }
  EXPECT_EQ(text_on_clipboard(), "<none>") << "the picture is on the clipboard";
}

// On a Wayland session a native window worked in is no window an X client can name: none was
// remembered, and the desktop's RemoteDesktop portal presses the keys once the popup lost the focus.
TEST_F(ClipPaste, OnAWaylandSessionANativeWindowGetsTheKeysThroughThePortal) {
  using platform::PortalError;
  using platform::PortalRefusal;
  // Builds the full rejected answer around a message; the refusals in this table share the code
  // paste_failed.
  const auto refusal = [](const char* message) {
    return std::string(R"(rejected {"code":"paste_failed","message":")") + message + "\"}";
  };
  struct PortalCase {
    std::string name;
    std::string args;
    std::function<void()> setup;
    std::string answer;
    Lines portal;  // what the portal was asked, with the time since the call (a setup's start at 0 ms)
    Lines log;
    std::optional<std::string> token_kept;
  };
  // Starting a session adds 250 ms before the keys: 250 + 40 = 290 ms, against 40 ms when setup
  // has already started one. The start is recorded at 0 ms either way, so the time of the keys and
  // the log line about remote control tell the two apart.
  const PortalCase cases[] = {
      // clang-format off
      {"the first pick starts the session; its keys wait for the consent dialog to go", R"({"id":1})", {},
       "ok null", {"start at 0ms", "keys Shift+Insert at 290ms"}, {"INFO remote control started", "INFO auto-pasted"},
       std::nullopt},
      {"a later pick asks nothing and the keys go 40 ms after the popup lost the focus", R"({"id":1})",
       [this] { (void)fake.portal_keys.start(std::nullopt, {}); }, "ok null",
       {"start at 0ms", "keys Shift+Insert at 40ms"}, {"INFO auto-pasted"}, std::nullopt},
      {"a picture goes in with Ctrl+V", R"({"id":2})", [this] { (void)fake.portal_keys.start(std::nullopt, {}); },
       "ok null", {"start at 0ms", "keys Ctrl+V at 40ms"}, {"INFO auto-pasted"}, std::nullopt},
      {"the keys wait until the desktop's clipboard offers the pick, 40 ms after the look that saw it",
       R"({"id":1})",
       [this] {
         (void)fake.portal_keys.start(std::nullopt, {});
         // Three looks miss the offer. At 15 ms a look the next one comes at 45 ms, and the keys
         // follow at 45 + 40 = 85 ms.
         fake.clipboard.offer_own_writes_late(3);
       },
       "ok null", {"start at 0ms", "keys Shift+Insert at 85ms"}, {"INFO auto-pasted"}, std::nullopt},
      {"a pick the desktop's clipboard never offers is not waited for past the limit", R"({"id":1})",
       [this] {
         (void)fake.portal_keys.start(std::nullopt, {});
         // A thousand looks reach far beyond the wait. The first look past 400 ms comes at 27 * 15
         // = 405 ms, and the keys are sent all the same at 405 + 40 = 445 ms.
         fake.clipboard.offer_own_writes_late(1000);
       },
       "ok null", {"start at 0ms", "keys Shift+Insert at 445ms"}, {"INFO auto-pasted"}, std::nullopt},
      {"a refused consent leaves the entry on the clipboard and says why", R"({"id":1})",
       [this] { fake.portal_keys.answer_starts(PortalError{PortalRefusal::Refused, {}}); },
       refusal("remote control was not allowed"), {"start at 0ms"},
       {"WARN auto-paste failed error=remote control was not allowed"}, std::nullopt},
      {"a dialog closed without an answer", R"({"id":1})",
       [this] { fake.portal_keys.answer_starts(PortalError{PortalRefusal::Dismissed, {}}); },
       refusal("the remote control request was closed without an answer"), {"start at 0ms"},
       {"WARN auto-paste failed error=the remote control request was closed without an answer"}, std::nullopt},
      {"a desktop without the portal", R"({"id":1})",
       [this] { fake.portal_keys.answer_starts(PortalError{PortalRefusal::Missing, "no such name"}); },
       refusal("this desktop offers no remote control to press the paste keys"), {"start at 0ms"},
       {"WARN auto-paste failed error=this desktop offers no remote control to press the paste keys"}, std::nullopt},
      {"a session the desktop ended at the keys is not started again by itself", R"({"id":1})",
       [this] {
         (void)fake.portal_keys.start(std::nullopt, {});
         // The session exists and its key press fails. The expected calls hold one start, the one
         // from setup, so a second start by the command would fail the case.
         fake.portal_keys.fail_presses(PortalError{PortalRefusal::Closed, {}});
       },
       refusal("the desktop ended remote control"), {"start at 0ms", "keys Shift+Insert at 40ms"},
       {"WARN auto-paste failed error=the desktop ended remote control"}, std::nullopt},
      {"a stored token is offered, and the one handed back is kept for the next run", R"({"id":1})",
       [this] {
         // The stored token is JSON and needs its quotes; hand_back takes the bare text, and the
         // token read back at the end is compared without quotes.
         put_setting("clipboard.paste_token", R"("old")");
         fake.portal_keys.hand_back("new");
       },
       "ok null", {"start with token old at 0ms", "keys Shift+Insert at 290ms"},
       {"INFO remote control started", "INFO auto-pasted"}, "new"},
      // clang-format on
  };
  for (const PortalCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The portal route together with a foreground of 0 sends the paste to the portal. With the
    // same route but a window in front, the next test gets the X11 paste.
    fake.desktop_facts.route = platform::PasteRoute::Portal;
    fake.paste.reset();
    fake.portal_keys.reset();
    // The delay belongs to the clipboard, which is not reset here, so the 1000 of one case would
    // slow the ones after it.
    fake.clipboard.offer_own_writes_late(0);
    fake.foreground_window.current = 0;
    ASSERT_TRUE(platform::write_clipboard_text(fake.clipboard, "before"));
    show_window(app, WindowTarget::Clipboard, test::kClipStartMs);
    {
      // The block releases the connection before setup and the command use the database.
      auto guard = core::lock_connection(state().db);
      ASSERT_TRUE(core::delete_setting(guard->connection(), "clipboard.paste_token"));
    }
    if (c.setup) c.setup();
    // Set after setup, so that 0 ms is the moment of the call.
    fake.portal_keys.use_clock(*steady, steady->now());
    test::TargetLog log("corvantis_lib::commands::clipboard");

    EXPECT_EQ(call_stepping("clip_paste", c.args), c.answer);
    // A session the case's setup started is recorded first.
    EXPECT_EQ(fake.portal_keys.calls(), c.portal);
    EXPECT_EQ(fake.paste.calls(), Lines{}) << "no X window is raised";
    EXPECT_EQ(log.take(), c.log);
    EXPECT_FALSE(shell.window_state(kClipPopup)->visible);
    const bool picture = fake.clipboard.content().contains(fake.clipboard.register_format("PNG"));
    // The pick has to be on the clipboard even in the cases where the portal refused.
    EXPECT_EQ(picture ? "<png>" : text_on_clipboard(), c.args == R"({"id":2})" ? "<png>" : "hello");
    // Locked after the command has returned, since the command reads and stores the token through
    // the same database.
    auto guard = core::lock_connection(state().db);
    auto kept = core::get_setting<std::string>(guard->connection(), "clipboard.paste_token");
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, c.token_kept);
  }
  // The sent keys are cleared for each case, so these are the four events of the last one, a text
  // pasted with Shift+Insert.
  EXPECT_EQ(
      fake.portal_keys.sent(),
      (std::vector<KeyEvent>{{Key::Shift, true}, {Key::Insert, true}, {Key::Insert, false}, {Key::Shift, false}}));
}

// The window in front as the popup opens decides here, not the route: it is remembered, so the
// paste raises it and leaves the portal unused.
TEST_F(ClipPaste, OnAWaylandSessionAnXwaylandWindowKeepsTheX11Paste) {
  fake.desktop_facts.route = platform::PasteRoute::Portal;
  fake.paste.use_clock(*steady, steady->now());
  fake.paste.add_window(kEditor);
  fake.foreground_window.current = kEditor;
  show_window(app, WindowTarget::Clipboard, test::kClipStartMs);
  EXPECT_EQ(call_stepping("clip_paste", R"({"id":1})"), "ok null");
  EXPECT_EQ(fake.paste.calls(), (Lines{"raise 44040199 at 0ms", "keys Shift+Insert at 40ms"}));
  EXPECT_EQ(fake.portal_keys.calls(), Lines{}) << "no consent asked for a window the X keys reach";
}

// No popup is shown and no window is added, so nothing was remembered. The answer is the same as
// for a window closed in the meantime, and the entry is on the clipboard by then.
TEST_F(ClipPaste, WithoutARememberedWindowThereIsNothingToPasteInto) {
  fake.paste.use_clock(*steady, steady->now());
  EXPECT_EQ(call_stepping("clip_paste", R"({"id":1})"),
            R"(rejected {"code":"paste_failed","message":"the window to paste into is gone"})");
  EXPECT_EQ(fake.paste.calls(), Lines{});
  EXPECT_EQ(text_on_clipboard(), "hello");
}

}  // namespace
}  // namespace cv::app
