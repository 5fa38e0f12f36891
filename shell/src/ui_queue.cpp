#include "cv/shell/ui_queue.hpp"

#include <future>

namespace cv::shell {

void UiQueue::set_wake(Wake wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

Result<> UiQueue::post(std::function<void()> job) {
  Wake wake;
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return fail(ErrorKind::stopped, "");
    if (jobs_.empty()) wake = wake_;
    jobs_.push_back(std::move(job));
  }
  wake_cv_.notify_all();
  if (wake) wake();
  return {};
}

Result<> UiQueue::run_and_wait(std::function<void()> job) {
  if (on_ui_thread()) {
    job();
    return {};
  }
  std::future<void> finished;
  {
    // Only the job holds the promise: dropped unrun, it breaks the promise and frees the waiter.
    auto done = std::make_shared<std::promise<void>>();
    finished = done->get_future();
    if (auto ok = post([job = std::move(job), done] {
          job();
          done->set_value();
        });
        !ok) {
      return ok;
    }
  }
  try {
    finished.get();  // a job dropped unrun at the end breaks the promise
  } catch (const std::future_error&) {
    return fail(ErrorKind::stopped, "");
  }
  return {};
}

std::size_t UiQueue::drain() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard lock(mutex_);
      if (jobs_.empty()) return ran;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
    ++ran;
  }
}

void UiQueue::wait(const std::function<bool()>& done) {
  std::unique_lock lock(mutex_);
  wake_cv_.wait(lock, [&] { return !jobs_.empty() || done(); });
}

void UiQueue::notify() {
  // Taking the lock orders this after a waiter's check of `done`.
  { std::lock_guard lock(mutex_); }
  wake_cv_.notify_all();
}

void UiQueue::stop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    dropped.swap(jobs_);
  }
  wake_cv_.notify_all();
  // Destroyed outside the lock: a dropped job may hold the last responder of a request, whose
  // rejection then tries to post and must find the queue stopped, not locked.
  dropped.clear();
}

bool UiQueue::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

}  // namespace cv::shell
