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

constexpr platform::WindowHandle kEditor = 0x2a00007;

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
  ClipPaste() {
    start_state();
    auto guard = core::lock_connection(state().db);
    auto& c = guard->connection();
    imaging::Image image{8, 6, std::vector<std::uint8_t>(8 * 6 * 4, 120)};
    auto prepared = clipboard::prepare_image("image/png", *imaging::encode_png(image), {});
    EXPECT_TRUE(clipboard::ClipStore::add(c, dir / "clipboard-images", {clipboard::CaptureItem::Text{"hello"}},
                                          std::nullopt, test::kClipStartMs - 2000, {}));
    EXPECT_TRUE(clipboard::ClipStore::add(c, dir / "clipboard-images",
                                          {clipboard::CaptureItem::Image{std::cref(*prepared)}}, std::nullopt,
                                          test::kClipStartMs - 1000, {}));
  }
};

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
         put_setting("clipboard.paste_token", R"("tok")");
         ASSERT_EQ(call("clip_set_paste_method", R"({"method":"portal"})"), "ok null");
       },
       "ok null", {"raise 44040199 at 0ms", "keys Shift+Insert at 40ms"}, {"INFO auto-pasted"}, true, "hello"},
      {"an id without a row answers not found and leaves the popup alone", R"({"id":9})", {},
       R"(rejected {"code":"not_found","message":"clipboard entry 9 not found"})", {}, {}, false, "before"},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A desktop of its own for each case, the editor remembered as the popup opened.
    auto& desktop = fake.paste;
    desktop.reset();
    desktop.use_clock(*steady, steady->now());
    desktop.add_window(kEditor);
    fake.foreground_window.current = kEditor;
    ASSERT_TRUE(platform::write_clipboard_text(fake.clipboard, "before"));
    show_window(app, WindowTarget::Clipboard, test::kClipStartMs);
    {
      auto guard = core::lock_connection(state().db);
      ASSERT_TRUE(core::delete_setting(guard->connection(), "clipboard.paste_token"));
    }
    clipboard_state().paste_method.with([](auto& m) { m = records::PasteMethod::Auto; });
    if (c.setup) c.setup();
    test::TargetLog log("corvantis_lib::commands::clipboard");

    EXPECT_EQ(call_stepping("clip_paste", c.args), c.answer);
    EXPECT_EQ(desktop.calls(), c.desktop);
    EXPECT_EQ(log.take(), c.log);
    EXPECT_EQ(shell.window_state(kClipPopup)->visible, !c.popup_hidden);
    const bool picture = fake.clipboard.content().contains(fake.clipboard.register_format("PNG"));
    EXPECT_EQ(picture ? "<png>" : text_on_clipboard(), c.clipboard);
    if (c.desktop.size() == 2 && c.answer == "ok null") {
      const Key modifier = picture ? Key::Control : Key::Shift;
      const Key key = picture ? Key::V : Key::Insert;
      EXPECT_EQ(desktop.sent(),
                (std::vector<KeyEvent>{{modifier, true}, {key, true}, {key, false}, {modifier, false}}));
    }
  }
}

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
  const auto file = dir / "a b.txt";
  std::ofstream(file) << "x";
  const std::string path = std::filesystem::canonical(file).string();
  {
    auto guard = core::lock_connection(state().db);
    const std::vector<std::string> paths{path};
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

TEST_F(ClipPaste, WithoutARememberedWindowThereIsNothingToPasteInto) {
  fake.paste.use_clock(*steady, steady->now());
  EXPECT_EQ(call_stepping("clip_paste", R"({"id":1})"),
            R"(rejected {"code":"paste_failed","message":"the window to paste into is gone"})");
  EXPECT_EQ(fake.paste.calls(), Lines{});
  EXPECT_EQ(text_on_clipboard(), "hello");
}

}  // namespace
}  // namespace cv::app
