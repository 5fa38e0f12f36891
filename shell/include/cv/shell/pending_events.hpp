// Events for a page that has not said it listens yet. They wait in order, but only so many: a
// page that never gets ready (a script error, a stalled load) must not make the shell hold
// every event of the run.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace cv::shell {

inline constexpr std::size_t max_pending_events = 256;

struct PendingEvent {
  std::string event;
  std::string payload;
  friend bool operator==(const PendingEvent&, const PendingEvent&) = default;
};

class PendingEvents {
 public:
  explicit PendingEvents(std::size_t capacity = max_pending_events) : capacity_(capacity) {}

  // Keeps the event; when full the oldest goes, and the first loss since the page was last
  // ready is logged as WARN "events dropped for a page that is not ready" {label, kept}.
  void push(std::string_view label, std::string event, std::string payload);
  // The page is ready: every kept event, oldest first.
  std::deque<PendingEvent> take();
  std::size_t size() const { return events_.size(); }

 private:
  std::size_t capacity_;
  std::deque<PendingEvent> events_;
  bool warned_ = false;
};

}  // namespace cv::shell
