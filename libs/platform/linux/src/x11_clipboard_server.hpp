// The program's own offer on CLIPBOARD, served from the thread
// "cv-clip-serve" on a connection of its own until another owner takes over.
// Large answers go out incrementally (INCR).
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "cv/expected.hpp"
#include "cv/platform/clipboard.hpp"
#include "cv/rt/thread.hpp"
#include "xcb_connection.hpp"

namespace cv::platform::linux {

class X11ClipboardServer {
 public:
  // Null when the connection or the thread cannot be made.
  static std::unique_ptr<X11ClipboardServer> start();
  ~X11ClipboardServer();

  // Drops what was offered and becomes the owner of an empty CLIPBOARD.
  cv::expected<void, SystemError> take_ownership();
  // Adds a block, under the targets that its format is served as.
  // `registered_name` names a registered format, empty for a standard one.
  cv::expected<void, SystemError> offer(ClipFormat format, std::string_view registered_name, const Bytes& block);

  explicit X11ClipboardServer(std::unique_ptr<XcbConnection> connection);

 private:
  struct Transfer {
    std::shared_ptr<const Bytes> data;
    xcb_atom_t type = XCB_ATOM_NONE;
    std::size_t offset = 0;
    std::chrono::steady_clock::time_point last_step;
  };
  using Offer = std::map<xcb_atom_t, std::shared_ptr<const Bytes>>;

  void serve();
  void answer(const xcb_selection_request_event_t& request);
  void step(const xcb_property_notify_event_t& notify);
  void drop_stale_transfers();
  bool owns_clipboard();

  std::unique_ptr<XcbConnection> connection_;
  xcb_window_t window_ = XCB_WINDOW_NONE;
  xcb_atom_t clipboard_ = XCB_ATOM_NONE;
  xcb_atom_t targets_ = XCB_ATOM_NONE;
  xcb_atom_t incr_ = XCB_ATOM_NONE;
  std::size_t chunk_ = 0;
  int wake_fd_ = -1;

  std::mutex offer_mutex_;
  Offer offer_;

  // Serving thread only.
  std::map<std::pair<xcb_window_t, xcb_atom_t>, Transfer> transfers_;

  std::atomic<bool> stopping_{false};
  rt::Thread thread_;
};

}  // namespace cv::platform::linux
