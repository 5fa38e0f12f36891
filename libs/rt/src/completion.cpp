#include "cv/rt/join_handle.hpp"

namespace cv::rt::detail {

bool Completion::is_finished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

void Completion::wait() const {
  std::unique_lock lock(mutex_);
  woken_.wait(lock, [this] { return finished_; });
}

bool Completion::wait_until(std::chrono::steady_clock::time_point deadline) const {
  std::unique_lock lock(mutex_);
  return woken_.wait_until(lock, deadline, [this] { return finished_; });
}

bool Completion::park(Resumption next) {
  std::lock_guard lock(mutex_);
  if (finished_) return false;
  waiter_ = std::move(next);
  return true;
}

}  // namespace cv::rt::detail
