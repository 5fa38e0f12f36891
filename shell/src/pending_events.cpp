/*
 * Keeps the newest events up to a capacity, dropping the oldest, until take() hands them over in
 * order.
 */
#include "cv/shell/pending_events.hpp"

#include <utility>

#include "cv/log.hpp"

namespace cv::shell {

void PendingEvents::push(std::string_view label, std::string event, std::string payload) {
  // Without this, a zero capacity would reach pop_front on an empty deque.
  if (capacity_ == 0) return;
  if (events_.size() >= capacity_) {
    events_.pop_front();
    if (!warned_) {
      warned_ = true;
      cv::log::warn("cv_shell", "events dropped for a page that is not ready", {{"label", label}, {"kept", capacity_}});
    }
  }
  events_.push_back(PendingEvent{std::move(event), std::move(payload)});
}

std::deque<PendingEvent> PendingEvents::take() {
  // Warnings come once per batch; taking it rearms them.
  warned_ = false;
  return std::exchange(events_, {});
}

}  // namespace cv::shell
