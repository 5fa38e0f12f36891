// One thread that resumes sleeping tasks when the clock reaches their moment.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include "cv/rt/clock.hpp"
#include "cv/rt/detail/core.hpp"
#include "cv/rt/thread.hpp"

namespace cv::rt::detail {

class Timers {
 public:
  explicit Timers(std::shared_ptr<Clock> clock);
  Timers(const Timers&) = delete;
  Timers& operator=(const Timers&) = delete;
  ~Timers() { stop(); }

  const Clock& clock() const { return *clock_; }
  void add(Clock::Instant deadline, Resumption next);
  // Drops the sleeping tasks and ends the thread.
  void stop();

 private:
  void run();

  const std::shared_ptr<Clock> clock_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::multimap<Clock::Instant, Resumption> sleeping_;
  bool stopped_ = false;
  Clock::Subscription jumps_;
  Thread thread_;
};

}  // namespace cv::rt::detail
