// Focus memory: which window had the keyboard focus before the clipboard
// popup opened, so that a paste can go back to it. Windows are identified by
// the desktop's own handle (an X11 window id here, an HWND on Windows); 0 is
// no window.
#pragma once

#include <cstdint>
#include <memory>

namespace cv::platform {

using WindowHandle = std::uint64_t;

// The desktop's answer to "which window has the keyboard focus now".
class ForegroundWindowSource {
 public:
  virtual ~ForegroundWindowSource() = default;
  virtual WindowHandle foreground_window() = 0;
};

// Installs the process's source (the X11 one in the program, a fake in
// tests). Without one every answer is 0.
void set_foreground_window_source(std::shared_ptr<ForegroundWindowSource> source);

// Stores the current foreground window; the earlier one is forgotten.
void remember_foreground_window();
// The window stored last, 0 when none was ever stored.
WindowHandle remembered_window();

}  // namespace cv::platform
