/*
 * Checks detect_session through a lookup function instead of the real environment, so the cases
 * neither depend on the machine's session nor change it. Each result is compared as debug text,
 * which covers all the printed fields and the escaping at once.
 */
#include "cv/platform/session.hpp"

#include <gtest/gtest.h>

#include <map>

namespace cv::platform {
namespace {

TEST(Session, DetectedFromTheSessionVariables) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::string debug;
  };
  // Either sign makes a Wayland session: a type of exactly "wayland", or a display that is not
  // empty. The desktop is lowered as a whole, so ubuntu:GNOME keeps its colon and both names. One
  // bad byte empties the desktop; KDE is not kept from "KDE\xff".
  const Case cases[] = {
      {"nothing set", {}, R"(Session { os: "linux", wayland: false, desktop: "" })"},
      {"an X11 session",
       {{"XDG_SESSION_TYPE", "x11"}, {"XDG_CURRENT_DESKTOP", "XFCE"}},
       R"(Session { os: "linux", wayland: false, desktop: "xfce" })"},
      {"a Wayland session type, desktop list kept in lower case",
       {{"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}},
       R"(Session { os: "linux", wayland: true, desktop: "ubuntu:gnome" })"},
      {"a Wayland display alone",
       {{"WAYLAND_DISPLAY", "wayland-0"}},
       R"(Session { os: "linux", wayland: true, desktop: "" })"},
      {"an empty Wayland display is none",
       {{"WAYLAND_DISPLAY", ""}, {"XDG_SESSION_TYPE", "tty"}},
       R"(Session { os: "linux", wayland: false, desktop: "" })"},
      {"the session type is compared exactly",
       {{"XDG_SESSION_TYPE", "Wayland"}},
       R"(Session { os: "linux", wayland: false, desktop: "" })"},
      {"a desktop that is not UTF-8 is empty",
       {{"XDG_CURRENT_DESKTOP", "KDE\xff"}},
       R"(Session { os: "linux", wayland: false, desktop: "" })"},
      {"quotes in the desktop are escaped in the debug form",
       {{"XDG_CURRENT_DESKTOP", "a\"b"}},
       R"(Session { os: "linux", wayland: false, desktop: "a\"b" })"},
  };
  for (const auto& c : cases) {
    const Session session = detect_session([&](std::string_view name) -> std::optional<std::string> {
      auto it = c.env.find(std::string(name));
      // Unset and set but empty stay distinct here, so it is the detection that must treat an
      // empty display as none.
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    });
    EXPECT_EQ(debug_text(session), c.debug) << c.name;
  }
}

}  // namespace
}  // namespace cv::platform
