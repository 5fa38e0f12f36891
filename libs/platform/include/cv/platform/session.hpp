// The desktop session the program runs in, as start-up detects it from the
// session variables: it decides how global hotkeys can be bound.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cv/env.hpp"

namespace cv::platform {

struct Session {
  std::string os = "linux";
  bool wayland = false;
  // XDG_CURRENT_DESKTOP in lower case ("ubuntu:gnome"); empty when unset or not UTF-8.
  std::string desktop;
  friend bool operator==(const Session&, const Session&) = default;
};

// Whether `name` ("gnome", "kde") is one of the session's colon-separated desktop names.
bool desktop_is(const Session& session, std::string_view name);

// `Session { os: "linux", wayland: false, desktop: "ubuntu:gnome" }`, as the log shows it.
std::string debug_text(const Session& session);

using cv::EnvLookup;

// Wayland when XDG_SESSION_TYPE is "wayland" or WAYLAND_DISPLAY is set and
// not empty; the desktop from XDG_CURRENT_DESKTOP.
Session detect_session(const EnvLookup& env);
// The same from this process's environment.
Session detect_session();

}  // namespace cv::platform
