// One XCB connection of our own and what every clipboard part needs on it:
// atoms by name, an input-only window, and waiting for one event with a
// deadline. A failed request or a vanished window is an error value here
// (a null reply, an error event), never a process-wide handler's business.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace cv::platform::linux_desktop {

struct FreeDeleter {
  void operator()(void* p) const noexcept { std::free(p); }
};
// Replies and events are malloc'd by XCB and freed by us.
template <class T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;
using XcbEvent = XcbReply<xcb_generic_event_t>;

// The event's type without the bit that marks a sent event.
inline std::uint8_t event_type(const xcb_generic_event_t& event) { return event.response_type & 0x7f; }

class XcbConnection {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  // Null without a display.
  static std::unique_ptr<XcbConnection> connect();
  ~XcbConnection();
  XcbConnection(const XcbConnection&) = delete;
  XcbConnection& operator=(const XcbConnection&) = delete;

  xcb_connection_t* get() const { return connection_; }
  xcb_window_t root() const { return root_; }
  bool failed() const { return xcb_connection_has_error(connection_) != 0; }

  // The atom of a name, interned once; XCB_ATOM_NONE when the server refuses.
  xcb_atom_t atom(std::string_view name);
  // An input-only window that receives the events of `event_mask`.
  xcb_window_t create_window(std::uint32_t event_mask);

  // The next event that `wanted` accepts; events it refuses are handed to
  // `other` (when given) and dropped. Null at the deadline or when the
  // connection fails.
  XcbEvent wait_for(const std::function<bool(const xcb_generic_event_t&)>& wanted, Deadline deadline,
                    const std::function<void(const xcb_generic_event_t&)>& other = {});

 private:
  XcbConnection(xcb_connection_t* connection, xcb_window_t root) : connection_(connection), root_(root) {}

  xcb_connection_t* connection_;
  xcb_window_t root_;
  std::mutex atoms_mutex_;
  std::map<std::string, xcb_atom_t, std::less<>> atoms_;
};

}  // namespace cv::platform::linux_desktop
