// The tests' stand-in D-Bus services take the well-known name of the service they stand in for.
#pragma once

#include <gio/gio.h>

namespace cv::platform::linux_desktop::testing {

// Asks the bus for `name` without queueing behind an owner already there; answers whether the
// name is now ours (a test whose stand-in did not get it says so instead of talking to another).
inline bool request_bus_name(GDBusConnection* connection, const char* name) {
  constexpr guint32 kDoNotQueue = 4, kPrimaryOwner = 1;
  GVariant* owned = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", name, kDoNotQueue), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (owned == nullptr) return false;
  guint32 result = 0;
  g_variant_get(owned, "(u)", &result);
  g_variant_unref(owned);
  return result == kPrimaryOwner;
}

}  // namespace cv::platform::linux_desktop::testing
