#include "cv/rt/join_handle.hpp"

#include <cassert>

namespace cv::rt::detail {

bool Completion::is_finished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

// Blocking a worker on a task can deadlock the run time (the task may be
// queued behind the very worker that waits), so it is caught here. The text
// is spelled out in each assertion, which shows its expression.

void Completion::wait() const {
  assert(!on_worker() && "a worker of the run time waited for a task: co_await it instead");
  std::unique_lock lock(mutex_);
  woken_.wait(lock, [this] { return finished_; });
}

bool Completion::wait_until(std::chrono::steady_clock::time_point deadline) const {
  assert(!on_worker() && "a worker of the run time waited for a task: co_await it instead");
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
