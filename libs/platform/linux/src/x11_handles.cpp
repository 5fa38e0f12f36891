/*
 * Opens the display named by the environment and releases Xlib's objects through the matching Xlib
 * call, for smart pointers.
 */
#include "cv/platform/linux/x11_handles.hpp"

#include <X11/Xlib.h>

namespace cv::platform::linux_desktop {

void DisplayCloser::operator()(_XDisplay* display) const noexcept { XCloseDisplay(display); }

DisplayHandle open_display() { return DisplayHandle(XOpenDisplay(nullptr)); }

void XFreeDeleter::operator()(void* data) const noexcept { XFree(data); }

}  // namespace cv::platform::linux_desktop
