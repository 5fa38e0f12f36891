// A desktop whose facts the test sets; by default an X11 session with no device and no tray.
#pragma once

#include <atomic>

#include "cv/platform/desktop_facts.hpp"

namespace cv::platform::fake {

class FakeDesktopFacts final : public DesktopFacts {
 public:
  PasteRoute paste_route() override { return route.load(); }
  std::string uinput_device() const override { return "/dev/uinput"; }
  UinputState uinput() override { return device.load(); }
  bool tray_host() override { return tray.load(); }

  std::atomic<PasteRoute> route{PasteRoute::XKeys};
  std::atomic<UinputState> device{UinputState::Missing};
  std::atomic<bool> tray{false};
};

}  // namespace cv::platform::fake
