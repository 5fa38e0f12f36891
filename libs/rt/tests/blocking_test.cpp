/*
 * Exercises spawn_blocking both ways: waiting on the handle with get() and awaiting it inside a
 * task. The job's return value, or the JoinError made from what it threw, comes back through the
 * handle. A CrashRecorder collects the report that a throwing job also causes, which would
 * otherwise go to stderr. Gathering makes jobs overlap so that the size of the pool can be
 * measured.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "crash_recorder.hpp"
#include "cv/rt/runtime.hpp"

namespace cv::rt {
namespace {

using namespace std::chrono_literals;

TEST(Blocking, AnswersWhatTheJobReturns) {
  Runtime runtime;
  EXPECT_EQ(runtime.spawn_blocking([] { return std::string("done"); }).get().value(), "done");
  bool ran = false;
  // A job without a value still answers whether it completed. get() has waited for it, so `ran`
  // can be read without a lock.
  EXPECT_TRUE(runtime.spawn_blocking([&] { ran = true; }).get());
  EXPECT_TRUE(ran);
}

TEST(Blocking, ThrowingJobDidNotCompleteAndSaysWhy) {
  struct Case {
    std::function<int()> job;
    const char* says;  // after "task N"
  };
  const Case cases[] = {
      {[]() -> int { throw std::runtime_error("disk on fire"); }, " panicked with message \"disk on fire\""},
      {[]() -> int { throw 42; }, " panicked"},
  };
  Runtime runtime;
  for (const auto& c : cases) {
    // One recorder per case, so that each sees just its own crash.
    const CrashRecorder crashes;
    auto handle = runtime.spawn_blocking(c.job);
    const auto result = handle.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, JoinError::Kind::Panicked);
    EXPECT_EQ(result.error().text(), "task " + std::to_string(handle.id()) + c.says);
    EXPECT_EQ(crashes.descriptions(), std::vector<std::string>{std::string("thread 'cv-rt-blocking'") + c.says});
  }
}

TEST(Blocking, TaskAwaitingAFailedJobGetsTheError) {
  const CrashRecorder crashes;
  Runtime runtime;
  const auto message = runtime.block_on([&runtime]() -> Task<std::string> {
    auto picture = co_await runtime.spawn_blocking([]() -> int { throw std::runtime_error("bad picture"); });
    co_return picture ? "stored" : picture.error().text();
  });
  // The job's number is not known here, so only the end of the text is compared.
  EXPECT_TRUE(message.value().ends_with(" panicked with message \"bad picture\"")) << message.value();
}

// Counts the jobs running at once, and lets each wait until `wanted` run together.
class Gathering {
 public:
  bool arrive_and_wait(std::size_t wanted) {
    std::unique_lock lock(mutex_);
    most_ = std::max(most_, ++present_);
    changed_.notify_all();
    // gathered_ is needed too: the first of 4 to leave lowers present_ to 3 before the others have
    // looked.
    const bool met = changed_.wait_for(lock, 30s, [&] { return present_ >= wanted || gathered_; });
    gathered_ = gathered_ || met;
    --present_;
    return met;
  }
  std::size_t most() {
    std::lock_guard lock(mutex_);
    return most_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t present_ = 0;
  std::size_t most_ = 0;
  bool gathered_ = false;
};

TEST(Blocking, PoolGrowsToItsBoundAndNoFurther) {
  constexpr std::size_t kBound = 4;
  Runtime runtime({.max_blocking_threads = kBound});
  Gathering gathering;
  std::vector<JoinHandle<bool>> jobs;
  // 12 jobs for 4 threads: the first 4 meet, and the other 8 find gathered_ set and pass at once.
  for (std::size_t i = 0; i < 3 * kBound; ++i) {
    jobs.push_back(runtime.spawn_blocking([&] { return gathering.arrive_and_wait(kBound); }));
  }
  for (auto& job : jobs) EXPECT_TRUE(job.get().value()) << "the bound's worth of jobs ran side by side";
  EXPECT_EQ(gathering.most(), kBound);
}

}  // namespace
}  // namespace cv::rt
