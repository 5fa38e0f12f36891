// Threads for work that blocks: one more is started whenever a job finds
// none idle, up to a bound; past it, jobs wait their turn.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "cv/rt/detail/core.hpp"
#include "cv/rt/thread.hpp"

namespace cv::rt::detail {

class BlockingPool {
 public:
  explicit BlockingPool(std::size_t max_threads) : max_threads_(max_threads == 0 ? 1 : max_threads) {}
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;
  ~BlockingPool() { stop(); }

  void submit(std::unique_ptr<BlockingJob> job);
  // Drops the jobs that have not started (they report Cancelled) and waits
  // for the running ones.
  void stop();

 private:
  void serve();

  const std::size_t max_threads_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::unique_ptr<BlockingJob>> pending_;
  std::vector<Thread> threads_;
  std::size_t idle_ = 0;
  bool stopped_ = false;
};

}  // namespace cv::rt::detail
