/*
 * Checks when sleeping tasks wake. With a ManualClock time moves only through `advance`, so the
 * tests choose the moment; the last test sleeps on the runtime's default clock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "cv/rt/channel.hpp"
#include "cv/rt/runtime.hpp"

namespace cv::rt {
namespace {

using namespace std::chrono_literals;

TEST(Timer, SleepEndsWhenTheManualClockReachesIt) {
  auto clock = std::make_shared<ManualClock>();
  Runtime runtime({.clock = clock});
  // Were the 10 s counted from inside the task, a task first run after the 9 s step would sleep
  // until 19 s and the final `get` would hang.
  const auto deadline = clock->now() + 10s;  // whenever the task gets to run
  auto sleeper = runtime.spawn([&runtime, deadline]() -> Task<int> {
    co_await runtime.sleep_until(deadline);
    co_return 1;
  });
  clock->advance(9s);
  EXPECT_FALSE(sleeper.wait_for(20ms));
  clock->advance(1s);
  EXPECT_EQ(sleeper.get().value(), 1);
}

TEST(Timer, SleepersWakeInTheOrderOfTheirDeadlines) {
  auto clock = std::make_shared<ManualClock>();
  Runtime runtime({.worker_threads = 1, .clock = clock});  // one worker runs the woken tasks in queue order
  auto [tx, woken] = channel<int>();
  std::vector<JoinHandle<void>> sleepers;
  // Spawned out of order, so waking in spawn order would give 3, 1, 2 and fail.
  for (int seconds : {3, 1, 2}) {
    const auto deadline = clock->now() + std::chrono::seconds(seconds);
    sleepers.push_back(runtime.spawn([&runtime, seconds, deadline, tx = tx]() -> Task<void> {
      co_await runtime.sleep_until(deadline);
      (void)tx.send(seconds);
    }));
  }
  // Every sleeper must be asleep before the jump, or it would sleep past it.
  auto asleep = runtime.spawn([]() -> Task<void> { co_return; });
  asleep.get();
  // One jump passes all three deadlines, so the order must come from the timers themselves.
  clock->advance(5s);
  for (auto& sleeper : sleepers) ASSERT_TRUE(sleeper.get());
  EXPECT_EQ(woken.try_recv().value(), 1);
  EXPECT_EQ(woken.try_recv().value(), 2);
  EXPECT_EQ(woken.try_recv().value(), 3);
}

TEST(Timer, SteadyClockSleepsAndAPastMomentDoesNotWait) {
  Runtime runtime;
  EXPECT_TRUE(runtime.block_on([&runtime]() -> Task<void> {
    co_await runtime.sleep_for(1ms);
    co_await runtime.sleep_for(-1s);
    co_await runtime.sleep_until(runtime.clock().now());
  }));
}

}  // namespace
}  // namespace cv::rt
