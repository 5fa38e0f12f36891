// Keys pressed through the desktop's RemoteDesktop portal. On a Wayland session the keys an X
// client makes reach Xwayland windows only; the portal's reach whichever window has the keyboard
// focus, native ones included. The desktop asks the user's consent when a session starts, so one
// session serves the program's whole run: it is started at the first paste that needs it, kept,
// and started again only after the desktop ended it. Nothing is tried again behind the user's
// back: a refusal, a dialog closed without an answer or a session that ended fails that paste.
#pragma once

#include <array>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "cv/expected.hpp"
#include "cv/platform/paste.hpp"

namespace cv::platform {

// Why the portal typed nothing.
enum class PortalRefusal {
  Missing,     // no portal on the session bus, or one without remote desktop or a keyboard
  Refused,     // the user said no
  Dismissed,   // the desktop's dialog went without an answer
  Unanswered,  // nobody answered within the limit; the dialog was closed
  NoKeyboard,  // remote control was allowed, the keyboard not
  Closed,      // the desktop ended the session
  Stopped,     // the program is ending
  Failed,      // the portal failed otherwise (its own words in `detail`)
};

struct PortalError {
  PortalRefusal kind = PortalRefusal::Failed;
  std::string detail;  // what the portal or the bus said, for Failed and Missing

  // The reason as the paste's failure says it (paste_text's portal texts).
  std::string text() const;
  friend bool operator==(const PortalError&, const PortalError&) = default;
};

namespace paste_text {
inline constexpr std::string_view kPortalMissing = "this desktop offers no remote control to press the paste keys";
inline constexpr std::string_view kPortalRefused = "remote control was not allowed";
inline constexpr std::string_view kPortalDismissed = "the remote control request was closed without an answer";
inline constexpr std::string_view kPortalUnanswered = "the remote control request was not answered in time";
inline constexpr std::string_view kPortalNoKeyboard = "remote control was allowed without the keyboard";
inline constexpr std::string_view kPortalClosed = "the desktop ended remote control";
inline constexpr std::string_view kPortalStopped = "the program is ending";
// Followed by ": " and the portal's own words.
inline constexpr std::string_view kPortalFailed = "remote control failed";
}  // namespace paste_text

// What starting (or finding) the session gave.
struct PortalSession {
  // This call started the session, so the desktop may just have shown its consent dialog.
  bool started_now = false;
  // A token the portal handed back for the next run, which then asks no consent (portals of
  // version 2 and later); none otherwise.
  std::optional<std::string> restore_token;
  friend bool operator==(const PortalSession&, const PortalSession&) = default;
};

class PortalKeys {
 public:
  PortalKeys() = default;
  PortalKeys(const PortalKeys&) = delete;
  PortalKeys& operator=(const PortalKeys&) = delete;
  virtual ~PortalKeys() = default;

  // The session of the run, started when there is none (or the desktop ended the one there
  // was): the desktop may ask the user, and the call waits for the answer, up to the backend's
  // limit or until `stop`. `restore_token`: what an earlier run was handed back, offered where
  // the portal takes tokens. Blocks; call it from the blocking pool.
  virtual cv::expected<PortalSession, PortalError> start(const std::optional<std::string>& restore_token,
                                                         std::stop_token stop) = 0;
  // Presses the events in their order into whichever window has the focus. Blocks briefly.
  virtual cv::expected<void, PortalError> press(const std::array<KeyEvent, 4>& events) = 0;
};

// A desktop without the portal.
class NoPortalKeys final : public PortalKeys {
 public:
  cv::expected<PortalSession, PortalError> start(const std::optional<std::string>&, std::stop_token) override {
    return cv::unexpected(PortalError{PortalRefusal::Missing, {}});
  }
  cv::expected<void, PortalError> press(const std::array<KeyEvent, 4>&) override {
    return cv::unexpected(PortalError{PortalRefusal::Missing, {}});
  }
};

}  // namespace cv::platform
