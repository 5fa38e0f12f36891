// Paste-back: bringing the window the user was typing in back to the front
// and pressing the paste keys in it with synthetic input. The desktop's part
// is the narrow PasteService of the bundle; the order of the steps, the
// waits and the texts users see are the same for every backend and live in
// paste_into, whose waits are timers of the run time.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "cv/expected.hpp"
#include "cv/platform/focus.hpp"
#include "cv/rt/runtime.hpp"
#include "cv/rt/task.hpp"

namespace cv::platform {

// Text goes in with Shift+Insert, which terminals take too; pictures and
// file lists with Ctrl+V.
enum class PasteKeys { ShiftInsert, CtrlV };

// "Shift+Insert" or "Ctrl+V".
std::string_view text(PasteKeys keys);

enum class Key { Shift, Control, Insert, V };
struct KeyEvent {
  Key key;
  bool down;
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// The key's X keysym (Shift_L, Control_L, Insert, v), the name the X server and the RemoteDesktop
// portal both take keys by, so the layout in use finds the key.
std::uint32_t x_keysym(Key key);

// The four events of a paste, in the order they are sent: the modifier
// down, the key down, the key up, the modifier up.
std::array<KeyEvent, 4> key_events(PasteKeys keys);

// Modifier keys, as a hotkey holds them.
struct Modifiers {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool super = false;
  bool any() const { return ctrl || alt || shift || super; }
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

class PasteService {
 public:
  PasteService() = default;
  PasteService(const PasteService&) = delete;
  PasteService& operator=(const PasteService&) = delete;
  virtual ~PasteService() = default;

  // The backend's name ("x11", "fake", "none").
  virtual std::string_view backend() const = 0;
  // Whether the handle still names a window (0 never does).
  virtual bool is_window(WindowHandle window) = 0;
  // Asks the desktop to make the window the active one; whether it did
  // shows only in foreground_window.
  virtual void raise(WindowHandle window) = 0;
  // The active window, 0 when none can be told.
  virtual WindowHandle foreground_window() = 0;
  // Whether any of `which` is held down now.
  virtual bool held(const Modifiers& which) = 0;
  // Sends the events in their order and answers how many the desktop took.
  virtual int send(const std::array<KeyEvent, 4>& events) = 0;
  // Whether the window is a terminal's: it takes only text from a paste, from
  // Shift+Insert, and reads Ctrl+V as a key of its own (it types the control
  // character 0x16).
  virtual bool is_terminal(WindowHandle) { return false; }
};

// A desktop without a display: no window, and no key goes anywhere.
class NoPaste final : public PasteService {
 public:
  std::string_view backend() const override { return "none"; }
  bool is_window(WindowHandle) override { return false; }
  void raise(WindowHandle) override {}
  WindowHandle foreground_window() override { return 0; }
  bool held(const Modifiers&) override { return false; }
  int send(const std::array<KeyEvent, 4>&) override { return 0; }
};

namespace paste_text {
inline constexpr std::string_view kWindowGone = "the window to paste into is gone";
inline constexpr std::string_view kNotInFront = "could not bring the window back to the front";
// The desktop's own refusal of the synthetic keys.
inline constexpr std::string_view kKeysRefused = "the desktop refused the key presses";
inline constexpr std::string_view kNoPictureInTerminal = "a terminal cannot take a picture";
}  // namespace paste_text

struct PastePacing {
  static constexpr std::chrono::milliseconds kPoll{15};
  // Counted from just after the raise was asked for (through the portal: from the session's start,
  // for the focus to go and the pick to reach the desktop's clipboard).
  static constexpr std::chrono::milliseconds kFrontWait{400};
  // The popup was opened by a hotkey whose modifiers may still be down, and a
  // synthetic Insert with Alt held is another key; waited for at most this long.
  static constexpr std::chrono::milliseconds kModifierWait{300};
  static constexpr std::chrono::milliseconds kBeforeKeys{40};
  // The desktop's consent dialog hands the focus back to the window worked in as it goes, a
  // moment after its answer came, and nothing a client sees tells when; keys sent before
  // would go to the dialog.
  static constexpr std::chrono::milliseconds kAfterConsent{250};
};

// Brings `target` to the front and presses `keys` in it. Fails with one of
// paste_text's messages. `release` are the modifiers waited for before the
// keys go out.
rt::Task<cv::expected<void, std::string>> paste_into(const rt::Runtime& runtime, PasteService& desktop,
                                                     WindowHandle target, PasteKeys keys, Modifiers release);

class PortalKeys;
struct PortalSession;

// The same through the desktop's RemoteDesktop portal, into whichever window has the focus: for a
// Wayland session whose window worked in is a native one, which no X client can name or raise.
// The popup has been hidden; once `popup_has_focus` says the desktop took its focus away (so gave
// it back to the window worked in) and `pick_offered` says the desktop's clipboard offers the pick,
// the keys go out. Answers whether the session started now and the restore token to keep, if the
// portal handed one back. `token` and `stop` go to PortalKeys::start, on the blocking pool.
rt::Task<cv::expected<PortalSession, std::string>> paste_through_portal(
    rt::Runtime& runtime, PortalKeys& portal, PasteService& desktop, std::function<bool()> popup_has_focus,
    std::function<bool()> pick_offered, PasteKeys keys, Modifiers release, std::optional<std::string> token,
    std::stop_token stop);

}  // namespace cv::platform
