#include "cv/platform/linux/platform.hpp"

#include "cv/platform/linux/desktop_facts.hpp"
#include "cv/platform/linux/proc_system_info.hpp"
#include "cv/platform/linux/remote_desktop_portal.hpp"
#include "cv/platform/linux/secret_service_store.hpp"
#include "cv/platform/linux/wayland_clipboard.hpp"
#include "cv/platform/linux/x11_clipboard.hpp"
#include "cv/platform/linux/x11_foreground_window.hpp"
#include "cv/platform/linux/x11_paste.hpp"

namespace cv::platform::linux_desktop {

namespace {

// On a Wayland session whose compositor offers data-control, copies made in
// native windows reach X clients only while one of them has the focus: the
// clipboard is watched there, and written through X11 as before.
std::shared_ptr<ClipboardService> open_clipboard() {
  std::shared_ptr<ClipboardService> x11 = open_x11_clipboard();
  if (auto wayland = open_wayland_clipboard(x11)) return wayland;
  return x11;
}

}  // namespace

std::unique_ptr<Platform> make_platform() {
  return std::make_unique<Platform>(
      X11ForegroundWindow::open(), open_clipboard(), open_x11_paste(), std::make_unique<ProcSystemInfo>(),
      make_secret_service_store(), std::make_unique<LinuxDesktopFacts>(detect_session()), make_remote_desktop_portal());
}

}  // namespace cv::platform::linux_desktop
