/*
 * Destroys a Runtime while work is still pending and checks what the handles report afterwards.
 * One test parks a blocking job on a condition variable with a second job queued behind it; the
 * other suspends coroutines on a clock that stands still. Both wait for a signal from the work
 * itself before the reset, so the outcome does not hang on thread timing.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "cv/rt/channel.hpp"
#include "cv/rt/runtime.hpp"

namespace cv::rt {
namespace {

using namespace std::chrono_literals;

TEST(Shutdown, CancelsJobsThatHaveNotStartedAndWaitsForTheRunningOne) {
  auto runtime = std::make_unique<Runtime>(RuntimeOptions{.max_blocking_threads = 1});
  std::mutex mutex;
  std::condition_variable changed;
  bool started = false;
  bool released = false;
  auto running = runtime->spawn_blocking([&] {
    std::unique_lock lock(mutex);
    started = true;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
    return 1;
  });
  {
    // Without this wait the reset could come before the first job has begun, and that job could be
    // cancelled too.
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return started; });
  }
  auto waiting = runtime->spawn_blocking([] { return 2; });  // the one thread is busy

  // The reset needs its own thread: it blocks until the running job returns, and that job waits
  // for `released`, which this thread sets further down.
  std::jthread ending([&] { runtime.reset(); });
  const auto cancelled = waiting.get();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), JoinError::cancelled(waiting.id()));
  EXPECT_EQ(cancelled.error().text(), "task " + std::to_string(waiting.id()) + " was cancelled");
  // `released` is still false, so the queued job was answered while the destructor was still
  // waiting.
  EXPECT_FALSE(running.is_finished());
  {
    std::lock_guard lock(mutex);
    released = true;
  }
  changed.notify_all();
  ending.join();
  EXPECT_EQ(running.get().value(), 1);
}

// Sets a flag when the frame that holds it is destroyed.
struct Dropped {
  bool* flag;
  ~Dropped() { *flag = true; }
};

TEST(Shutdown, DropsWaitingTasksAsCancelled) {
  auto clock = std::make_shared<ManualClock>();  // never advanced: the sleepers wait until the end
  auto runtime = std::make_unique<Runtime>(RuntimeOptions{.clock = clock});
  auto [tx, asleep] = channel<bool>();
  // Each says it is about to sleep once it no longer needs the run time object.
  auto sleep = [&rt = *runtime, tx = tx]() -> Task<void> {
    auto an_hour = rt.sleep_for(1h);
    (void)tx.send(true);
    co_await an_hour;
  };

  bool sleeper_dropped = false;
  auto sleeper = runtime->spawn([&sleeper_dropped, sleep]() -> Task<int> {
    const Dropped dropped{&sleeper_dropped};
    co_await sleep();
    co_return 1;
  });
  auto awaiting = runtime->spawn(
      [inner = runtime->spawn(sleep)]() -> Task<int> { co_return (co_await inner).has_value() ? 1 : 2; });
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(asleep.recv_timeout(30s));

  runtime.reset();
  EXPECT_TRUE(sleeper_dropped);
  EXPECT_EQ(sleeper.get().error(), JoinError::cancelled(sleeper.id()));
  // Had the task been resumed with the error of `inner`, it would have ended with 2 instead.
  EXPECT_EQ(awaiting.get().error(), JoinError::cancelled(awaiting.id()))
      << "a task waiting for a dropped one is dropped with it";
}

}  // namespace
}  // namespace cv::rt
