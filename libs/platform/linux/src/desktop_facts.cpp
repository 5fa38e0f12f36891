/*
 * Works out how a paste can be sent and whether a tray icon would be shown. The device file and
 * the session bus are asked anew at each call, while one X connection is kept for later calls
 * under a mutex. The tray question goes to the bus first and turns to X only when that gives no
 * host and the session is not Wayland.
 */
#include "cv/platform/linux/desktop_facts.hpp"

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>

#include "cv/platform/linux/gvariant.hpp"
#include "xcb_connection.hpp"

namespace cv::platform::linux_desktop {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kHostProperty = "IsStatusNotifierHostRegistered";

}  // namespace

UinputState uinput_state(const std::string& path) {
  struct stat info {};
  // stat follows symbolic links, so a link to a character device counts as the device.
  if (::stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return UinputState::Missing;
  return ::access(path.c_str(), W_OK) == 0 ? UinputState::Writable : UinputState::NotWritable;
}

bool status_notifier_host(GDBusConnection* bus, int timeout_ms) {
  if (bus == nullptr) return false;
  GError* error = nullptr;
  // The reply type "(v)" turns an answer of another shape into an error, so the unpacking below
  // always fits. NO_AUTO_START keeps the question from launching a watcher.
  Variant reply(g_dbus_connection_call_sync(bus, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
                                            g_variant_new("(ss)", kWatcherName, kHostProperty), G_VARIANT_TYPE("(v)"),
                                            G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout_ms, nullptr, &error));
  if (!reply) {
    g_error_free(error);
    return false;
  }
  GVariant* boxed = nullptr;
  g_variant_get(reply.get(), "(v)", &boxed);
  // Unpacking "v" hands over a reference of our own, which this releases.
  const Variant value(boxed);
  return g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value.get()) != FALSE;
}

LinuxDesktopFacts::LinuxDesktopFacts(Session session, std::string device)
    : session_(std::move(session)), device_(std::move(device)) {}

LinuxDesktopFacts::~LinuxDesktopFacts() = default;

PasteRoute LinuxDesktopFacts::paste_route() { return session_.wayland ? PasteRoute::Portal : PasteRoute::XKeys; }

bool LinuxDesktopFacts::tray_host() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) g_error_free(error);
  // A null bus is allowed here and counts as no host.
  const bool host = status_notifier_host(bus);
  if (bus != nullptr) g_object_unref(bus);
  if (host) return true;
  // Under Xwayland an older tray would be an X client's window, which no Wayland desktop shows.
  return !session_.wayland && x11_system_tray();
}

bool LinuxDesktopFacts::x11_system_tray() {
  const std::lock_guard lock(x_mutex_);
  if (!x_tried_) {
    // Set before connecting, so a failed attempt is not repeated: later calls find x_ null and
    // answer false.
    x_tried_ = true;
    x_ = XcbConnection::connect();
  }
  if (!x_ || x_->failed()) return false;
  const xcb_atom_t selection = x_->atom("_NET_SYSTEM_TRAY_S0");
  if (selection == XCB_ATOM_NONE) return false;
  const XcbReply<xcb_get_selection_owner_reply_t> owner(
      xcb_get_selection_owner_reply(x_->get(), xcb_get_selection_owner(x_->get(), selection), nullptr));
  return owner && owner->owner != XCB_NONE;
}

}  // namespace cv::platform::linux_desktop
