// A background pass on a thread of its own that its owner stops: the stop is asked, the pass's
// pause ends at once, and the thread is joined before stop() returns.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string_view>
#include <utility>

#include "cv/rt/thread.hpp"

namespace cv::app {

// Rests `duration` unless the stop is asked first; false when it was.
inline bool pause_unless_stopped(std::chrono::seconds duration, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  return !woken.wait_for(lock, stop, duration, [] { return false; }) && !stop.stop_requested();
}

// How a pass rests between two rounds; false when the stop came first. Tests step through
// the rounds with a pause of their own, which must end at the stop too.
using PassPause = std::function<bool(std::chrono::seconds, std::stop_token)>;

class PassThread {
 public:
  PassThread() = default;
  PassThread(PassThread&&) noexcept = default;
  PassThread& operator=(PassThread&& other) noexcept {
    if (this != &other) {
      stop();
      stop_ = std::move(other.stop_);
      thread_ = std::move(other.thread_);
    }
    return *this;
  }
  ~PassThread() { stop(); }

  // Starts `body` on the thread `name`; a thread that cannot be started is no pass, and
  // running() says so.
  static PassThread start(std::string_view name, std::function<void(std::stop_token)> body) {
    PassThread pass;
    auto thread = rt::spawn_named_thread(name,
                                         [body = std::move(body), token = pass.stop_.get_token()] { body(token); });
    if (thread) pass.thread_ = std::move(*thread);
    return pass;
  }

  bool running() const { return thread_.joinable(); }

  void stop() {
    stop_.request_stop();
    if (thread_.joinable()) (void)thread_.join();
  }

 private:
  std::stop_source stop_;
  rt::Thread thread_;
};

}  // namespace cv::app
