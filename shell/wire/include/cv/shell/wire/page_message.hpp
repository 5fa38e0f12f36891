// What a page posts to the shell, read once and never trusted: any text a page can make is
// either decoded or refused with a reason, and never ends the process. No toolkit here, so the
// decoder is tested and fuzzed on its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "cv/expected.hpp"

namespace cv::shell::wire {

// Longer messages are refused unread: a page has no business sending more (a picture of a
// few MiB as text is far below this).
inline constexpr std::size_t max_page_message_bytes = 64 * 1024 * 1024;

// The origin the pages of the app's own scheme are served from: "app://localhost" for "app".
inline std::string page_origin(std::string_view scheme) { return std::string(scheme) + "://localhost"; }

// The page script's own messages to the shell, from pages of our origin; the app's handler
// never sees them. They are no built-in commands: a page cannot reach the URL opener by its
// built-in name, which the permissions refuse.
inline constexpr std::string_view ready_command = "cv|page_ready";
inline constexpr std::string_view open_url_command = "cv|open_link";

// The built-in commands the page script calls, which the permissions allow a page or not: its
// listening to an event, and its own window's hide() and isVisible().
inline constexpr std::string_view listen_command = "plugin:event|listen";
inline constexpr std::string_view unlisten_command = "plugin:event|unlisten";
inline constexpr std::string_view hide_command = "plugin:window|hide";
inline constexpr std::string_view is_visible_command = "plugin:window|is_visible";

// The answer a malformed message gets; why it was malformed goes to the DEBUG log only.
// The one event the shell sends itself: to a page that listens to it, in place of the paste key's
// own paste, when Ctrl+V is pressed with a picture and no text on the clipboard.
inline constexpr std::string_view paste_picture_event = "window://paste-picture";
// Sent by the shell once a window has come forward and its view holds the keyboard: the desktop
// has just told assistive technology that the view itself has the focus, and the page names the
// element that really has it by focusing that again.
inline constexpr std::string_view window_active_event = "window://active";

inline constexpr std::string_view malformed_answer = R"("malformed invoke message")";

// {"cmd": "<name>", "args": <any JSON>} or {"cmd": "<name>", "bytes": true}.
struct PageMessage {
  std::string cmd;
  // The JSON text of the args member as the page wrote it, read by whoever knows its shape;
  // "{}" when the page passed none.
  std::string args = "{}";
  // The page sent raw bytes (an ArrayBuffer or typed array): only that fact travels.
  bool bytes = false;
  friend bool operator==(const PageMessage&, const PageMessage&) = default;
};

// The message, or why it is not one: not JSON, not an object, cmd missing or not a string, a
// member twice, bytes other than exactly true, longer than max_page_message_bytes. Members
// the shell does not know are skipped.
cv::expected<PageMessage, std::string> decode_page_message(std::string_view text);

}  // namespace cv::shell::wire
