#include "cv/rt/clock.hpp"

namespace cv::rt {

Clock::Subscription ManualClock::on_jump(std::function<void()> on_jump) {
  std::lock_guard lock(listeners_mutex_);
  const auto id = next_listener_++;
  listeners_.emplace(id, std::move(on_jump));
  return Subscription([this, id] {
    std::lock_guard unsubscribing(listeners_mutex_);
    listeners_.erase(id);
  });
}

void ManualClock::advance(Duration by) {
  // The callbacks run under the lock, so a subscriber that has unsubscribed is
  // never called afterwards, even while it is being destroyed.
  std::lock_guard lock(listeners_mutex_);
  now_ += by.count();
  for (auto& [id, listener] : listeners_) listener();
}

}  // namespace cv::rt
