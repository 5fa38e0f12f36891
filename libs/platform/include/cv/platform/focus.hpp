// Focus memory: which window had the keyboard focus before the clipboard
// popup opened, so that a paste can go back to it. Windows are identified by
// the desktop's own handle (an X11 window id here); 0 is no window.
#pragma once

#include <atomic>
#include <cstdint>

namespace cv::platform {

using WindowHandle = std::uint64_t;

// The desktop's answer to "which window has the keyboard focus now".
class ForegroundWindowSource {
 public:
  virtual ~ForegroundWindowSource() = default;
  virtual WindowHandle foreground_window() = 0;
};

// A desktop that names no window (no display could be opened): always 0.
class NoForegroundWindow final : public ForegroundWindowSource {
 public:
  WindowHandle foreground_window() override { return 0; }
};

class FocusMemory {
 public:
  explicit FocusMemory(ForegroundWindowSource& desktop) : desktop_(desktop) {}
  FocusMemory(const FocusMemory&) = delete;
  FocusMemory& operator=(const FocusMemory&) = delete;

  // Stores the current foreground window; the earlier one is forgotten.
  void remember_foreground_window();
  // The window stored last, 0 when none was ever stored.
  WindowHandle remembered_window() const;

 private:
  ForegroundWindowSource& desktop_;
  // Written on the UI thread when the popup opens, read by a paste task.
  std::atomic<WindowHandle> remembered_{0};
};

}  // namespace cv::platform
