/*
 * Drives the queue with the test's own thread as the UI thread: jobs are posted there or from a
 * worker, and run when that thread calls drain(). Waiting callers are released by their job having
 * run or by stop(), which drops what is still queued.
 */
#include "cv/shell/ui_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "cv/testing/wait.hpp"

namespace cv::shell {
namespace {

TEST(UiQueue, JobsRunInOrderOnDrainAndWakeOnlyAnEmptyQueue) {
  UiQueue queue;
  int wakes = 0;
  queue.set_wake([&] { ++wakes; });
  std::vector<int> ran;
  ASSERT_TRUE(queue.post([&] { ran.push_back(1); }));
  ASSERT_TRUE(queue.post([&] {
    ran.push_back(2);
    (void)queue.post([&] { ran.push_back(3); });  // posted while draining: runs in the same drain
  }));
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(queue.drain(), 3u);
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  // Job 1 woke the empty queue and job 2 found it filled; job 3, posted during the drain, woke it
  // again.
  EXPECT_EQ(wakes, 2);
}

TEST(UiQueue, RunAndWaitFromAWorkerRunsOnTheUiThread) {
  UiQueue queue;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    bool on_ui = false;
    EXPECT_TRUE(queue.run_and_wait([&] { on_ui = queue.on_ui_thread(); }));
    EXPECT_TRUE(on_ui);
    auto answer = queue.call([]() -> Result<int> { return 7; });
    EXPECT_EQ(answer, 7);
    done = true;
  });
  // Draining must go on until the worker is done, since both of its calls block until their job
  // has run here.
  while (!done) {
    queue.drain();
    std::this_thread::yield();
  }
  worker.join();
}

TEST(UiQueue, StoppingRefusesNewJobsAndReleasesWaitersOfDroppedOnes) {
  UiQueue queue;
  std::atomic<bool> queued{false};
  queue.set_wake([&] { queued = true; });
  std::optional<Result<>> waited;
  std::thread worker([&] { waited = queue.run_and_wait([] { ADD_FAILURE() << "a dropped job ran"; }); });
  // The job has landed in the queue when it stops: dropped unrun, it answers stopped.
  EXPECT_TRUE(cv::testing::eventually([&] { return queued.load(); })) << "the job never reached the queue";
  queue.stop();
  worker.join();
  ASSERT_TRUE(waited);
  EXPECT_EQ(waited->error().kind, ErrorKind::stopped);
  EXPECT_EQ(queue.post([] {}).error().kind, ErrorKind::stopped);
  EXPECT_EQ(queue.call([]() -> Result<int> { return 1; }).value_or(0), 1);  // the UI thread itself still calls
}

}  // namespace
}  // namespace cv::shell
