// A mutex that hands itself on in the order it was asked for. A plain mutex lets the thread that
// just released it take it straight back before a woken waiter runs: a worker going through many
// short transactions in a row (retention over a large history) then kept a capture or a page's
// command waiting for hundreds of milliseconds, though each of its holds was short.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace cv::core {

class FairMutex {
 public:
  void lock() {
    std::unique_lock l(m_);
    const std::uint64_t ticket = next_++;
    turn_.wait(l, [&] { return serving_ == ticket; });
  }
  void unlock() {
    {
      std::lock_guard l(m_);
      ++serving_;
    }
    turn_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable turn_;
  std::uint64_t next_ = 0;     // the ticket the next lock() draws
  std::uint64_t serving_ = 0;  // the ticket whose turn it is
};

}  // namespace cv::core
