// The platform bundle of the desktop program: X11 behind every service, the
// Secret Service behind the credential store.
#pragma once

#include <memory>

#include "cv/platform/platform.hpp"

namespace cv::platform::linux_desktop {

// Opens a display connection of its own; without a display the bundle still
// works and names no foreground window.
std::unique_ptr<Platform> make_platform();

}  // namespace cv::platform::linux_desktop
