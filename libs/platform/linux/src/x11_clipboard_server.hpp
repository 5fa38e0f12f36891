// The program's own offers on CLIPBOARD and PRIMARY, served from the thread
// "cv-clip-serve" on a connection of its own until another owner takes over.
// Large answers go out incrementally (INCR).
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "cv/expected.hpp"
#include "cv/platform/clipboard.hpp"
#include "cv/rt/thread.hpp"
#include "xcb_connection.hpp"

namespace cv::platform::linux_desktop {

class X11ClipboardServer {
 public:
  // Null when the connection or the thread cannot be made.
  static std::unique_ptr<X11ClipboardServer> start();
  ~X11ClipboardServer();

  // Drops what was offered and becomes the owner of an empty CLIPBOARD. Until
  // finish_offer, questions about CLIPBOARD wait: a program that asks for the
  // targets as soon as the owner changes (KWin, to hand the copy to Wayland
  // programs) would otherwise be told of none of the blocks still to come.
  cv::expected<void, SystemError> take_ownership();
  // The blocks are all offered: the questions that waited are answered.
  void finish_offer();
  // Adds a block, under the targets that its format is served as.
  // `registered_name` names a registered format, empty for a standard one.
  cv::expected<void, SystemError> offer(ClipFormat format, std::string_view registered_name, const Bytes& block);
  // Becomes the owner of PRIMARY with this text (UTF-8), in place of what it held.
  cv::expected<void, SystemError> offer_primary_text(std::string_view text);

  explicit X11ClipboardServer(std::unique_ptr<XcbConnection> connection);

  // The window that owns the selections while they hold our offers.
  xcb_window_t window() const { return window_; }

 private:
  struct Transfer {
    std::shared_ptr<const Bytes> data;
    xcb_atom_t type = XCB_ATOM_NONE;
    std::size_t offset = 0;
    std::chrono::steady_clock::time_point last_step;
  };
  struct Served {
    std::shared_ptr<const Bytes> data;
    xcb_atom_t type = XCB_ATOM_NONE;  // of the answer; none: the target's own
  };
  using Offer = std::map<xcb_atom_t, Served>;

  // The targets a text is served as, by the atoms of this connection.
  Offer text_offer(std::string_view text);

  void serve();
  void answer(const xcb_selection_request_event_t& request);
  // Whether a write is offering its blocks now (for at most a second).
  bool composing();
  void step(const xcb_property_notify_event_t& notify);
  void drop_stale_transfers();
  bool owns(xcb_atom_t selection);

  // The serving thread sleeps in poll() on the socket, which sees only what XCB has not read
  // yet. A round trip made on another thread (the writes above ask who owns the selection)
  // reads whatever events came with its reply into XCB's queue, a requestor's question among
  // them, and the serving thread would sleep on with it unanswered: each write wakes it to
  // look at the queue as it returns.
  void wake();
  struct WakeOnReturn {
    X11ClipboardServer& server;
    ~WakeOnReturn() { server.wake(); }
  };

  std::unique_ptr<XcbConnection> connection_;
  xcb_window_t window_ = XCB_WINDOW_NONE;
  xcb_atom_t clipboard_ = XCB_ATOM_NONE;
  xcb_atom_t primary_ = XCB_ATOM_PRIMARY;
  xcb_atom_t targets_ = XCB_ATOM_NONE;
  xcb_atom_t incr_ = XCB_ATOM_NONE;
  std::size_t chunk_ = 0;
  int wake_fd_ = -1;

  std::mutex offer_mutex_;
  std::map<xcb_atom_t, Offer> offers_;  // by selection

  // Serving thread only.
  std::map<std::pair<xcb_window_t, xcb_atom_t>, Transfer> transfers_;

  std::atomic<bool> stopping_{false};
  // Between take_ownership and finish_offer; questions that came meanwhile, on the serving thread.
  std::atomic<bool> composing_{false};
  std::chrono::steady_clock::time_point composing_since_;  // under offer_mutex_
  std::vector<XcbEvent> held_;
  rt::Thread thread_;
};

}  // namespace cv::platform::linux_desktop
