// The active window as the X11 window manager publishes it
// (_NET_ACTIVE_WINDOW on the root window).
#pragma once

#include <memory>
#include <mutex>

#include "cv/platform/focus.hpp"

namespace cv::platform::x11 {

class X11ForegroundWindow final : public ForegroundWindowSource {
 public:
  // None when the display cannot be opened.
  static std::shared_ptr<X11ForegroundWindow> open();
  ~X11ForegroundWindow() override;
  WindowHandle foreground_window() override;

 private:
  explicit X11ForegroundWindow(void* display) : display_(display) {}
  std::mutex mutex_;  // one connection of our own, used by one caller at a time
  void* display_;
};

}  // namespace cv::platform::x11
