// The RemoteDesktop portal (org.freedesktop.portal.RemoteDesktop of xdg-desktop-portal) over
// GDBus on the session bus: CreateSession, SelectDevices with the keyboard, Start (where the
// desktop asks the user), then NotifyKeyboardKeysym. Each request's Response signal is taken from
// the portal's own unique name only, on a main context of the client's own; so is the session's
// Closed signal, which the next call reads. Where the portal offers restore tokens (version 2 and
// later) the session asks to persist until revoked and hands the new token back.
//
// Everything decoded from the portal's answers has its table of malformed cases: an answer of
// another shape is a failure with a plain reason, never a crash.
#pragma once

#include <glib.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cv/expected.hpp"
#include "cv/platform/linux/gvariant.hpp"
#include "cv/platform/portal_keys.hpp"

namespace cv::platform::linux_desktop {

struct RemoteDesktopOptions {
  // Long enough to read the dialog and decide, short enough that no paste waits for ever.
  std::chrono::milliseconds consent_limit = std::chrono::minutes(2);
};

std::unique_ptr<PortalKeys> make_remote_desktop_portal(RemoteDesktopOptions options = {});

// The portal's device types: the keyboard's bit.
inline constexpr std::uint32_t kPortalKeyboard = 1;
// Longer tokens are no portal's.
inline constexpr std::size_t kRestoreTokenLimit = 4096;

// The request object a portal call answers with ("(o)").
cv::expected<std::string, std::string> read_request_path(GVariant* reply);

// A Response signal's arguments ("(ua{sv})"): 0 done, 1 the user cancelled, 2 ended otherwise.
struct PortalResponse {
  std::uint32_t code = 2;
  Variant results;  // "a{sv}"
};
cv::expected<PortalResponse, std::string> read_response(GVariant* parameters);

// CreateSession's results: the session's object path ("session_handle", a string or a path).
cv::expected<std::string, std::string> read_session_handle(GVariant* results);

// Start's results: the device types granted and the token for the next run, when one came.
struct StartResults {
  std::uint32_t devices = 0;
  std::optional<std::string> restore_token;
  friend bool operator==(const StartResults&, const StartResults&) = default;
};
cv::expected<StartResults, std::string> read_start_results(GVariant* results);

// A property's answer ("(v)") holding an unsigned 32-bit value.
cv::expected<std::uint32_t, std::string> read_uint_property(GVariant* reply);

// How a request path names this connection: its unique name without the ":" and with "_" for
// each ".". Empty for a name that is not a unique name.
std::string request_path_sender(std::string_view unique_name);

}  // namespace cv::platform::linux_desktop
