// A foreground window that tests set by hand.
#pragma once

#include <atomic>

#include "cv/platform/focus.hpp"

namespace cv::platform::fake {

class FakeForegroundWindow final : public ForegroundWindowSource {
 public:
  WindowHandle foreground_window() override { return current.load(); }
  std::atomic<WindowHandle> current{0};
};

}  // namespace cv::platform::fake
