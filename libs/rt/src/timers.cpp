/*
 * Keeps sleeping tasks sorted by deadline, and one thread hands the due ones to the ready queue.
 * add(), clock jumps and stop() wake that thread, which then looks at everything afresh. mutex_ is
 * released before a task is resumed or dropped.
 */
#include "timers.hpp"

#include <system_error>

namespace cv::rt::detail {

Timers::Timers(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {
  // The lock keeps a jump from slipping in between run()'s look at the clock and its wait.
  jumps_ = clock_->on_jump([this] {
    std::lock_guard lock(mutex_);
    wake_.notify_all();
  });
  auto thread = spawn_named_thread("cv-rt-timer", [this] { run(); });
  if (!thread) throw std::system_error(thread.error(), "cannot start the timer thread");
  thread_ = std::move(*thread);
}

void Timers::add(Clock::Instant deadline, Resumption next) {
  std::unique_lock lock(mutex_);
  if (stopped_) {
    lock.unlock();
    next = {};
    return;
  }
  sleeping_.emplace(deadline, std::move(next));
  wake_.notify_all();
}

void Timers::run() {
  std::unique_lock lock(mutex_);
  while (!stopped_) {
    if (sleeping_.empty()) {
      wake_.wait(lock);
      continue;
    }
    const auto first = sleeping_.begin();
    if (clock_->now() < first->first) {
      clock_->wait_until(wake_, lock, first->first);
      continue;
    }
    auto due = std::move(first->second);
    sleeping_.erase(first);
    lock.unlock();
    resume_later(std::move(due));
    lock.lock();
  }
}

void Timers::stop() {
  // Done before taking mutex_: unsubscribing can wait for a running jump callback, which needs
  // mutex_ itself.
  jumps_ = {};
  std::multimap<Clock::Instant, Resumption> dropped;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    dropped.swap(sleeping_);
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  dropped.clear();
}

}  // namespace cv::rt::detail
