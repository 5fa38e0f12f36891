#include "cv/platform/linux/platform.hpp"

#include "cv/platform/linux/desktop_facts.hpp"
#include "cv/platform/linux/proc_system_info.hpp"
#include "cv/platform/linux/secret_service_store.hpp"
#include "cv/platform/linux/x11_clipboard.hpp"
#include "cv/platform/linux/x11_foreground_window.hpp"
#include "cv/platform/linux/x11_paste.hpp"

namespace cv::platform::linux_desktop {

std::unique_ptr<Platform> make_platform() {
  return std::make_unique<Platform>(X11ForegroundWindow::open(), open_x11_clipboard(), open_x11_paste(),
                                    std::make_unique<ProcSystemInfo>(), make_secret_service_store(),
                                    std::make_unique<LinuxDesktopFacts>(detect_session()));
}

}  // namespace cv::platform::linux_desktop
