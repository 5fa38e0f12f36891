// The eight places a user can open.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace cv::app {

enum class WindowTarget : std::uint8_t {
  Notes = 0,
  QuickNote = 1,
  Clipboard = 2,
  Ports = 3,
  Ai = 4,
  Versions = 5,
  System = 6,
  Main = 7,
};

// "Notes", "QuickNote", ... as the log shows them.
std::string_view debug_text(WindowTarget target);

// The words of the command line and of commands that name a target
// ("clipboard", "clip", ...): exact, case-sensitive, nothing trimmed.
std::optional<WindowTarget> parse_target(std::string_view word);

}  // namespace cv::app
