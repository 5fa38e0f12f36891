/*
 * Works out from environment variables whether the session is Wayland and which desktop it runs.
 * The rules sit in the overload that takes a lookup; the one without arguments passes it getenv.
 */
#include "cv/platform/session.hpp"

#include <cstdlib>

#include "cv/platform/accel.hpp"
#include "cv/utf8.hpp"

namespace cv::platform {

std::string debug_text(const Session& session) {
  return "Session { os: " + quoted(session.os) + ", wayland: " + (session.wayland ? "true" : "false") +
         ", desktop: " + quoted(session.desktop) + " }";
}

// Compares whole entries of the colon-separated list: in "ubuntu:gnome", gnome matches and gno
// does not. detect_session lower-cases the list, so name must be lower-case to match.
bool desktop_is(const Session& session, std::string_view name) {
  std::string_view rest = session.desktop;
  while (true) {
    const std::size_t colon = rest.find(':');
    if (rest.substr(0, colon) == name) return true;
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

Session detect_session(const EnvLookup& env) {
  Session session;
  const auto type = env("XDG_SESSION_TYPE");
  const auto display = env("WAYLAND_DISPLAY");
  // Either variable is enough, but an empty WAYLAND_DISPLAY counts as unset.
  session.wayland = (type && *type == "wayland") || (display && !display->empty());
  if (auto desktop = env("XDG_CURRENT_DESKTOP"); desktop && utf8::is_valid(*desktop)) {
    for (char& c : *desktop)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    session.desktop = std::move(*desktop);
  }
  return session;
}

Session detect_session() {
  return detect_session([](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  });
}

}  // namespace cv::platform
