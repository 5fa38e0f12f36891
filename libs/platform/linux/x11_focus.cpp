/*
 * Reads the active window's id from a property of the root window, over a display connection that
 * each object opens in open() and closes in its destructor. A mutex keeps calls on that connection
 * apart, and 0 stands for "no window known".
 */
#include "x11_focus.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace cv::platform::x11 {

namespace {
::Display* as_display(void* p) { return static_cast<::Display*>(p); }
}  // namespace

std::shared_ptr<X11ForegroundWindow> X11ForegroundWindow::open() {
  ::Display* d = XOpenDisplay(nullptr);
  if (!d) return nullptr;
  return std::shared_ptr<X11ForegroundWindow>(new X11ForegroundWindow(d));
}

X11ForegroundWindow::~X11ForegroundWindow() { XCloseDisplay(as_display(display_)); }

WindowHandle X11ForegroundWindow::foreground_window() {
  std::lock_guard lock(mutex_);
  ::Display* d = as_display(display_);
  // True means the atom is looked up but not created; asking on each call finds a window manager
  // that starts later.
  const Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", True);
  if (active == None) return 0;  // no window manager that publishes it
  Atom type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(d, DefaultRootWindow(d), active, 0, 1, False, XA_WINDOW, &type, &format,
                                        &count, &remaining, &data);
  WindowHandle window = 0;
  // Xlib hands out format 32 items as unsigned long, even where that is 64 bits wide.
  if (status == Success && type == XA_WINDOW && format == 32 && count == 1 && data)
    window = *reinterpret_cast<unsigned long*>(data);
  if (data) XFree(data);
  return window;
}

}  // namespace cv::platform::x11
