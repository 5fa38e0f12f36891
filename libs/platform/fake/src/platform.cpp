#include "cv/platform/fake/platform.hpp"

namespace cv::platform::fake {

FakePlatform make_platform() {
  auto foreground = std::make_unique<FakeForegroundWindow>();
  FakeForegroundWindow& steer = *foreground;
  return {std::make_unique<Platform>(std::move(foreground)), steer};
}

}  // namespace cv::platform::fake
