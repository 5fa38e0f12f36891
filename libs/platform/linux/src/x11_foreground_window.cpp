/*
 * Reads the active window from a property of the root window over an Xlib display that open
 * connects, with every failed check answered as 0.
 */
#include "cv/platform/linux/x11_foreground_window.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstring>

namespace cv::platform::linux_desktop {

std::unique_ptr<X11ForegroundWindow> X11ForegroundWindow::open() {
  DisplayHandle display = open_display();
  if (!display) return nullptr;
  return std::make_unique<X11ForegroundWindow>(std::move(display));
}

WindowHandle X11ForegroundWindow::foreground_window() {
  std::lock_guard lock(mutex_);
  ::Display* d = display_.get();
  // True looks the atom up without creating it, so None means nobody has named it on this server.
  const Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", True);
  if (active == None) return 0;  // no window manager that publishes it
  Atom type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* raw = nullptr;
  const int status = XGetWindowProperty(d, DefaultRootWindow(d), active, 0, 1, False, XA_WINDOW, &type, &format, &count,
                                        &remaining, &raw);
  // Takes ownership before the checks, so the early return frees the buffer too.
  const XMemory<unsigned char> data(raw);
  if (status != Success || type != XA_WINDOW || format != 32 || count != 1 || !data) return 0;
  // Xlib hands 32-bit items to us as longs.
  unsigned long window = 0;
  std::memcpy(&window, data.get(), sizeof window);
  return window;
}

}  // namespace cv::platform::linux_desktop
