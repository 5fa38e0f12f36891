/*
 * Connects to the X server, finds the default screen's root and offers atoms, a window and a timed
 * event wait on that connection. connect returns an object only when the connection works, and the
 * destructor closes it. Atom lookups share a cache under a mutex of its own; wait_for takes no
 * lock.
 */
#include "xcb_connection.hpp"

#include <poll.h>

namespace cv::platform::linux_desktop {

std::unique_ptr<XcbConnection> XcbConnection::connect() {
  int screen_number = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(connection) != 0) {
    // xcb_connect returns an object even on failure, and it must still be disconnected to be
    // freed.
    xcb_disconnect(connection);
    return nullptr;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) {
    xcb_disconnect(connection);
    return nullptr;
  }
  return std::unique_ptr<XcbConnection>(new XcbConnection(connection, screens.data->root));
}

XcbConnection::~XcbConnection() { xcb_disconnect(connection_); }

xcb_atom_t XcbConnection::atom(std::string_view name) {
  std::lock_guard lock(atoms_mutex_);
  if (const auto found = atoms_.find(name); found != atoms_.end()) return found->second;
  const auto cookie = xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data());
  const XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, cookie, nullptr));
  // A refusal is not cached, so the next call asks again.
  if (!reply) return XCB_ATOM_NONE;
  atoms_.emplace(std::string(name), reply->atom);
  return reply->atom;
}

xcb_window_t XcbConnection::create_window(std::uint32_t event_mask) {
  const xcb_window_t window = xcb_generate_id(connection_);
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &event_mask);
  xcb_flush(connection_);
  return window;
}

XcbEvent XcbConnection::wait_for(const std::function<bool(const xcb_generic_event_t&)>& wanted, Deadline deadline,
                                 const std::function<void(const xcb_generic_event_t&)>& other) {
  for (;;) {
    // What XCB has already read comes first; poll() only sees the socket.
    while (XcbEvent event{xcb_poll_for_event(connection_)}) {
      if (wanted(*event)) return event;
      if (other) other(*event);
    }
    if (failed()) return nullptr;
    // Rounds up, so 0.4 ms left still waits 1 ms instead of counting as expired.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return nullptr;
    // At most 60 seconds a round keeps the value within poll's int; the loop then checks the
    // deadline again.
    pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
    ::poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
  }
}

}  // namespace cv::platform::linux_desktop
