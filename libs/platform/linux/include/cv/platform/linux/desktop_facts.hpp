// The desktop facts of a Linux session: the paste route from the session's kind, the device
// from its file, and the tray from the session bus (on an X11 session also from the screen's
// system-tray selection, where the icon falls back to when no StatusNotifier host is there).
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "cv/platform/desktop_facts.hpp"
#include "cv/platform/session.hpp"

typedef struct _GDBusConnection GDBusConnection;

namespace cv::platform::linux_desktop {

class XcbConnection;

// What the file at `path` is to an instant paste: a character device this process may write
// to, one it may not, or no such device.
UinputState uinput_state(const std::string& path);

// Whether the StatusNotifier watcher on this bus says a host (a tray) is registered. No
// watcher, an error, a silent watcher (given `timeout_ms`) or an answer of another type is no.
bool status_notifier_host(GDBusConnection* bus, int timeout_ms = 1000);

class LinuxDesktopFacts final : public DesktopFacts {
 public:
  explicit LinuxDesktopFacts(Session session, std::string device = "/dev/uinput");
  ~LinuxDesktopFacts() override;

  PasteRoute paste_route() override;
  std::string uinput_device() const override { return device_; }
  UinputState uinput() override { return uinput_state(device_); }
  bool tray_host() override;

 private:
  bool x11_system_tray();

  Session session_;
  std::string device_;
  std::mutex x_mutex_;
  // Made at the first question on an X11 session.
  std::unique_ptr<XcbConnection> x_;
  bool x_tried_ = false;
};

}  // namespace cv::platform::linux_desktop
