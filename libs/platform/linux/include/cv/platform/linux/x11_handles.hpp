// Owners of what Xlib hands out, so that every path gives it back: the
// display connection (XCloseDisplay) and memory Xlib allocated for us, such
// as XGetWindowProperty's data (XFree). Xlib's own headers stay out of here:
// their macros (None, Status, Bool...) must not reach the code that includes us.
#pragma once

#include <memory>

struct _XDisplay;  // Xlib's Display

namespace cv::platform::linux_desktop {

struct DisplayCloser {
  void operator()(_XDisplay* display) const noexcept;
};
using DisplayHandle = std::unique_ptr<_XDisplay, DisplayCloser>;

// The display of $DISPLAY, or null when it cannot be opened.
DisplayHandle open_display();

struct XFreeDeleter {
  void operator()(void* data) const noexcept;
};
template <class T>
using XMemory = std::unique_ptr<T, XFreeDeleter>;

}  // namespace cv::platform::linux_desktop
