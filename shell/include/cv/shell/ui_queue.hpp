// The UI thread's job queue, the same for every backend: any thread posts, the backend's loop
// drains on the UI thread. Once stopped it refuses new jobs and drops those not yet run, so a
// late answer or a call after the end finds "stopped" instead of a shell that is gone.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "cv/shell/error.hpp"

namespace cv::shell {

class UiQueue {
 public:
  // Called (on the posting thread, without the queue's lock) whenever a job lands in an empty
  // queue: the backend's loop should drain soon.
  using Wake = std::function<void()>;

  UiQueue() = default;
  UiQueue(const UiQueue&) = delete;
  UiQueue& operator=(const UiQueue&) = delete;

  // Set before the first post; the backend's loop calls it from the thread it runs on.
  void set_wake(Wake wake);
  void set_ui_thread(std::thread::id id) { ui_thread_.store(id); }
  bool on_ui_thread() const { return std::this_thread::get_id() == ui_thread_.load(); }

  Result<> post(std::function<void()> job);
  // Runs the job on the UI thread and returns when it is done (at once when already there);
  // stopped when the job was refused or dropped unrun.
  Result<> run_and_wait(std::function<void()> job);

  // Runs fn on the UI thread and hands back its result, a Result<...>.
  template <class F>
  auto call(F&& fn) -> decltype(fn()) {
    using R = decltype(fn());
    if (on_ui_thread()) return fn();
    std::optional<R> out;
    if (auto ok = run_and_wait([&] { out.emplace(fn()); }); !ok) return cv::unexpected(ok.error());
    return std::move(*out);
  }

  // On the UI thread: runs jobs until the queue is empty, also those the jobs post; answers
  // how many ran.
  std::size_t drain();
  // Blocks until a job is waiting or `done` (asked under the queue's lock) holds; notify()
  // makes it ask again.
  void wait(const std::function<bool()>& done);
  void notify();

  // Refuses every later post and drops the jobs not yet run. Idempotent.
  void stop();
  bool stopped() const;

 private:
  std::atomic<std::thread::id> ui_thread_{std::this_thread::get_id()};
  mutable std::mutex mutex_;
  std::condition_variable wake_cv_;
  std::deque<std::function<void()>> jobs_;
  bool stopped_ = false;
  Wake wake_;
};

}  // namespace cv::shell
