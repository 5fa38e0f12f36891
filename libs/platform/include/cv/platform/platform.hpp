// The desktop services of one process, as one object that the application
// state holds. A backend's factory builds it: cv/platform/linux/platform.hpp
// in the program, cv/platform/fake/platform.hpp in tests.
#pragma once

#include <memory>

#include "cv/platform/focus.hpp"

namespace cv::platform {

class Platform {
 public:
  // Without a source of its own the bundle names no foreground window.
  explicit Platform(std::unique_ptr<ForegroundWindowSource> foreground_window);
  // The focus memory refers to the bundle's own source: the bundle stays put.
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  ForegroundWindowSource& foreground_window() { return *foreground_window_; }
  FocusMemory& focus_memory() { return focus_memory_; }
  const FocusMemory& focus_memory() const { return focus_memory_; }

 private:
  std::unique_ptr<ForegroundWindowSource> foreground_window_;
  FocusMemory focus_memory_;
};

}  // namespace cv::platform
