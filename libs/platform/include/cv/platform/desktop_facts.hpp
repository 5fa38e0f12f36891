// What the desktop offers the program beyond its windows and its clipboard, as the pages tell
// the user: the way a paste reaches the window worked in, the virtual-keyboard device an instant
// paste would need, and a tray to show the icon in. Every question is asked afresh: the user may
// switch a tray on or set the device up while the program runs.
#pragma once

#include <string>
#include <string_view>

namespace cv::platform {

// How a paste presses its keys in the window worked in. An X11 session takes synthetic keys
// from any X client. On a Wayland session those keys reach Xwayland windows only, and the
// desktop's RemoteDesktop portal, which asks the user's consent first, reaches every window.
enum class PasteRoute { XKeys, Portal };

// The virtual-keyboard device, /dev/uinput.
enum class UinputState { Missing, NotWritable, Writable };

// Why instant paste cannot be set up, naming the device; empty when it is writable.
std::string uinput_refusal(UinputState state, std::string_view device);

class DesktopFacts {
 public:
  DesktopFacts() = default;
  DesktopFacts(const DesktopFacts&) = delete;
  DesktopFacts& operator=(const DesktopFacts&) = delete;
  virtual ~DesktopFacts() = default;

  virtual PasteRoute paste_route() = 0;
  // The device's path, as uinput_refusal names it.
  virtual std::string uinput_device() const = 0;
  virtual UinputState uinput() = 0;
  // Whether a tray shows the program's icon: a StatusNotifier host on the session bus, or on an
  // X11 session a system tray of the older kind, which the icon falls back to.
  virtual bool tray_host() = 0;
};

// A desktop without a display: keys as on X11, no device, no tray.
class NoDesktopFacts final : public DesktopFacts {
 public:
  PasteRoute paste_route() override { return PasteRoute::XKeys; }
  std::string uinput_device() const override { return "/dev/uinput"; }
  UinputState uinput() override { return UinputState::Missing; }
  bool tray_host() override { return false; }
};

}  // namespace cv::platform
