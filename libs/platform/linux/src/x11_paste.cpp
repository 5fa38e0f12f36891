/*
 * Serves paste requests over one XCB connection: it checks and raises windows, tells terminals by
 * their class, reads which modifiers are down and sends key events through XTEST. open_x11_paste
 * makes the connection and hands it to X11Paste, whose constructor asks once for XTEST. The public
 * methods that talk to the server hold mutex_ for the whole exchange, while keycode_of relies on
 * send already holding it. Failures come back as false, 0 or nothing done.
 */
#include "cv/platform/linux/x11_paste.hpp"

#include <xcb/xtest.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <optional>
#include <string>

#include "xcb_connection.hpp"

namespace cv::platform::linux_desktop {

namespace {

class X11Paste final : public PasteService {
 public:
  explicit X11Paste(std::unique_ptr<XcbConnection> x) : x_(std::move(x)) {
    const XcbReply<xcb_test_get_version_reply_t> version(
        xcb_test_get_version_reply(x_->get(), xcb_test_get_version(x_->get(), 2, 2), nullptr));
    xtest_ = version != nullptr;
  }

  std::string_view backend() const override { return "x11"; }

  bool is_window(WindowHandle window) override {
    // X window ids have 32 bits; a larger handle would be cut by the cast below and could name
    // another window.
    if (window == 0 || window > UINT32_MAX) return false;
    std::lock_guard lock(mutex_);
    const auto cookie = xcb_get_window_attributes(x_->get(), static_cast<xcb_window_t>(window));
    xcb_generic_error_t* error = nullptr;
    // The attributes themselves are unused: a reply proves that the window exists, an error gives
    // null and false.
    const XcbReply<xcb_get_window_attributes_reply_t> reply(xcb_get_window_attributes_reply(x_->get(), cookie, &error));
    std::free(error);
    return reply != nullptr;
  }

  bool is_terminal(WindowHandle window) override {
    if (window == 0 || window > UINT32_MAX) return false;
    std::lock_guard lock(mutex_);
    xcb_connection_t* c = x_->get();
    // The length counts 32-bit units, so 256 reads up to 1024 bytes. WM_CLASS holds two
    // NUL-terminated strings, instance then class, which is_terminal_class splits; a window
    // without the property gives an empty value and false.
    const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, static_cast<xcb_window_t>(window), XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
        nullptr));
    if (!reply) return false;
    const std::string_view value(static_cast<const char*>(xcb_get_property_value(reply.get())),
                                 static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
    return is_terminal_class(value);
  }

  void raise(WindowHandle window) override {
    if (window == 0 || window > UINT32_MAX) return;
    std::lock_guard lock(mutex_);
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(window);
    event.type = x_->atom("_NET_ACTIVE_WINDOW");
    event.data.data32[0] = 2;  // source: a pager, which asks on the user's behalf
    event.data.data32[1] = XCB_CURRENT_TIME;
    event.data.data32[2] = XCB_NONE;
    // Goes to the root window with the substructure masks because the window manager listens
    // there; it decides whether to act.
    xcb_send_event(x_->get(), 0, x_->root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(x_->get());
  }

  WindowHandle foreground_window() override {
    std::lock_guard lock(mutex_);
    const xcb_atom_t active = x_->atom("_NET_ACTIVE_WINDOW");
    // atom creates a missing name, so NONE here means a failed request; a root without the
    // property is caught by the type check below.
    if (active == XCB_ATOM_NONE) return 0;
    const auto cookie = xcb_get_property(x_->get(), 0, x_->root(), active, XCB_ATOM_WINDOW, 0, 1);
    const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(x_->get(), cookie, nullptr));
    if (!reply || reply->type != XCB_ATOM_WINDOW || reply->format != 32 ||
        xcb_get_property_value_length(reply.get()) != 4)
      return 0;
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
  }

  bool held(const Modifiers& which) override {
    std::lock_guard lock(mutex_);
    const XcbReply<xcb_query_pointer_reply_t> reply(
        xcb_query_pointer_reply(x_->get(), xcb_query_pointer(x_->get(), x_->root()), nullptr));
    if (!reply) return false;
    // Alt and Super are Mod1 and Mod4 on every common keymap.
    const std::uint16_t mask = reply->mask;
    // True as soon as one of the asked modifiers is down, not only when all are: asking for shift
    // and ctrl with only ctrl down gives true.
    return (which.shift && (mask & XCB_MOD_MASK_SHIFT)) || (which.ctrl && (mask & XCB_MOD_MASK_CONTROL)) ||
           (which.alt && (mask & XCB_MOD_MASK_1)) || (which.super && (mask & XCB_MOD_MASK_4));
  }

  // Sends the events in array order and counts those the server accepted. A key with no keycode or
  // a refused request is skipped and the rest still go out, so a result below 4 means some were
  // not sent.
  int send(const std::array<KeyEvent, 4>& events) override {
    if (!xtest_) return 0;
    std::lock_guard lock(mutex_);
    int taken = 0;
    for (const KeyEvent& e : events) {
      const auto code = keycode_of(x_keysym(e.key));
      if (!code) continue;
      const auto cookie = xcb_test_fake_input_checked(x_->get(), e.down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, *code,
                                                      XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
      if (xcb_generic_error_t* error = xcb_request_check(x_->get(), cookie)) {
        std::free(error);
        continue;
      }
      ++taken;
    }
    // A connection that broke checks every request as fine and sends none.
    return x_->failed() ? 0 : taken;
  }

 private:
  // The first keycode whose mapping holds the keysym, asked afresh: the
  // user may change the keymap while the program runs.
  std::optional<xcb_keycode_t> keycode_of(std::uint32_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(x_->get());
    const xcb_keycode_t first = setup->min_keycode;
    // A range of 8 to 255 gives 248, which fits the 8-bit count.
    const auto count = static_cast<std::uint8_t>(setup->max_keycode - first + 1);
    const XcbReply<xcb_get_keyboard_mapping_reply_t> map(
        xcb_get_keyboard_mapping_reply(x_->get(), xcb_get_keyboard_mapping(x_->get(), first, count), nullptr));
    if (!map || map->keysyms_per_keycode == 0) return std::nullopt;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    const int length = xcb_get_keyboard_mapping_keysyms_length(map.get());
    for (int i = 0; i < length; ++i) {
      // The table holds keysyms_per_keycode entries for each keycode in turn: with first 8 and 7
      // entries per key, index 212 gives 8 + 30 = keycode 38.
      if (syms[i] == keysym) return static_cast<xcb_keycode_t>(first + i / map->keysyms_per_keycode);
    }
    return std::nullopt;
  }

  std::mutex mutex_;  // one request and its reply at a time
  std::unique_ptr<XcbConnection> x_;
  bool xtest_ = false;
};

}  // namespace

std::unique_ptr<PasteService> open_x11_paste() {
  auto connection = XcbConnection::connect();
  if (!connection) return nullptr;
  return std::make_unique<X11Paste>(std::move(connection));
}

bool is_terminal_class(std::string_view wm_class) {
  static constexpr std::string_view kTerminals[] = {
      "xterm",
      "uxterm",
      "konsole",
      "urxvt",
      "rxvt",
      "kitty",
      "alacritty",
      "tilix",
      "st",
      "st-256color",
      "terminology",
      "wezterm",
      "foot",
      "sakura",
      "guake",
      "yakuake",
      "tilda",
      "kgx",
      "org.gnome.console",
      "org.gnome.ptyxis",
      "eterm",
      "aterm",
  };
  for (std::size_t at = 0; at < wm_class.size();) {
    const std::size_t end = std::min(wm_class.find('\0', at), wm_class.size());
    std::string name(wm_class.substr(at, end - at));
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // gnome-terminal-server, xfce4-terminal, mate-terminal, lxterminal, qterminal, terminator...
    if (name.find("terminal") != std::string::npos || name.find("terminator") != std::string::npos) return true;
    // Whole names only: a search for "st" inside the name would also match "steam".
    for (const std::string_view terminal : kTerminals)
      if (name == terminal) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace cv::platform::linux_desktop
