// The active window as the X11 window manager publishes it
// (_NET_ACTIVE_WINDOW on the root window).
#pragma once

#include <memory>
#include <mutex>

#include "cv/platform/focus.hpp"
#include "cv/platform/linux/x11_handles.hpp"

namespace cv::platform::linux_desktop {

class X11ForegroundWindow final : public ForegroundWindowSource {
 public:
  // Null when the display cannot be opened.
  static std::unique_ptr<X11ForegroundWindow> open();
  explicit X11ForegroundWindow(DisplayHandle display) : display_(std::move(display)) {}

  // 0 when no window manager publishes an active window, or publishes
  // something that is not one window.
  WindowHandle foreground_window() override;

 private:
  std::mutex mutex_;  // one connection of our own, used by one caller at a time
  DisplayHandle display_;
};

}  // namespace cv::platform::linux_desktop
