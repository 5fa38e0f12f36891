/*
 * Runs queued jobs on up to max_threads_ threads, started on demand and kept until stop().
 * submit() queues a job, serve() is the loop of each thread, and mutex_ guards what they share.
 * Jobs run and die with the lock released, so they may take long or submit more.
 */
#include "blocking_pool.hpp"

namespace cv::rt::detail {

void BlockingPool::submit(std::unique_ptr<BlockingJob> job) {
  std::unique_lock lock(mutex_);
  if (stopped_) {
    lock.unlock();
    job.reset();
    return;
  }
  pending_.push_back(std::move(job));
  // A notified thread counts as idle until it runs again, so the whole queue is compared: 2
  // pending with 1 idle needs another thread.
  if (pending_.size() <= idle_ || threads_.size() >= max_threads_) {
    ready_.notify_one();
    return;
  }
  if (auto thread = spawn_named_thread("cv-rt-blocking", [this] { serve(); })) {
    threads_.push_back(std::move(*thread));
  } else if (threads_.empty()) {
    // No thread will ever run it: dropping it reports it cancelled.
    auto unrunnable = std::move(pending_.back());
    pending_.pop_back();
    lock.unlock();
  }  // `unrunnable` goes here, outside the lock
}

void BlockingPool::serve() {
  std::unique_lock lock(mutex_);
  while (true) {
    ++idle_;
    ready_.wait(lock, [this] { return stopped_ || !pending_.empty(); });
    --idle_;
    if (pending_.empty()) return;  // stopped
    auto job = std::move(pending_.front());
    pending_.pop_front();
    lock.unlock();
    job->run();
    job.reset();
    lock.lock();
  }
}

void BlockingPool::stop() {
  std::deque<std::unique_ptr<BlockingJob>> cancelled;
  std::vector<Thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    cancelled.swap(pending_);
    threads.swap(threads_);
  }
  ready_.notify_all();
  cancelled.clear();
  // Joined without the lock, which serve() needs to finish.
  for (auto& thread : threads) thread.join();
}

}  // namespace cv::rt::detail
