/*
 * Runs coroutine tasks on a Runtime and follows their results and exceptions to whoever waits for
 * them. A Task awaited directly gives its plain value or rethrows, while spawned work and block_on
 * answer with a result that holds either the value or a JoinError. Further tests hand work to the
 * blocking pool and back, and debug builds also check that a worker may not block on a task.
 */
#include "cv/rt/task.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "crash_recorder.hpp"
#include "cv/expected.hpp"
#include "cv/rt/channel.hpp"
#include "cv/rt/runtime.hpp"

namespace cv::rt {
namespace {

using namespace std::chrono_literals;

Task<int> add(int a, int b) { co_return a + b; }

Task<void> fail(std::string message) {
  throw std::runtime_error(message);
  // Never reached, but it makes `fail` a coroutine, so the exception is thrown inside a task.
  // Without it the throw would happen during the call itself, before there is a Task to await.
  co_return;
}

// Alternates directly awaited tasks with pool jobs and a sleep, so different threads may resume
// it. `seen` needs no lock because each step starts only after the one before has ended.
Task<std::vector<int>> steps(Runtime& runtime) {
  std::vector<int> seen;
  seen.push_back(co_await add(0, 1));
  seen.push_back(*co_await runtime.spawn_blocking([] { return 2; }));
  seen.push_back(co_await add(1, 2));
  co_await runtime.sleep_for(1ms);
  seen.push_back(*co_await runtime.spawn_blocking([] { return 4; }));
  co_return seen;
}

TEST(Task, AwaitsRunInOrderWhicheverThreadsResumeThem) {
  Runtime runtime;
  EXPECT_EQ(runtime.block_on(steps(runtime)).value(), (std::vector<int>{1, 2, 3, 4}));
}

TEST(Task, ManyAwaitsThatEndAtOnceKeepTheStackFlat) {
  Runtime runtime;
  const auto sum = runtime.block_on([]() -> Task<long> {
    long total = 0;
    // `add` never suspends midway, so each await ends at once. If every resumption nested inside
    // the last, 100,000 of them could exhaust the stack. The sum is 99,999 * 100,000 / 2 =
    // 4,999,950,000, too large for a 32-bit int.
    for (int i = 0; i < 100'000; ++i) total += co_await add(i, 0);
    co_return total;
  });
  EXPECT_EQ(sum.value(), 4'999'950'000L);
}

TEST(Task, ExceptionReachesTheAwaiter) {
  Runtime runtime;
  auto caught = runtime.block_on([]() -> Task<std::string> {
    try {
      co_await fail("inner");
    } catch (const std::runtime_error& e) {
      co_return e.what();
    }
    co_return "nothing thrown";
  });
  EXPECT_EQ(caught.value(), "inner");
}

TEST(Task, EscapingExceptionEndsTheTaskAsPanicked) {
  // Declared before the runtime, so it is destroyed after it and is still there when a worker
  // reports the crash.
  const CrashRecorder crashes;
  Runtime runtime;
  auto handle = runtime.spawn(fail("boom"));
  const auto result = handle.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, JoinError::Kind::Panicked);
  EXPECT_EQ(result.error().text(), "task " + std::to_string(handle.id()) + " panicked with message \"boom\"");
  EXPECT_EQ(crashes.descriptions(), std::vector<std::string>{"thread 'cv-rt-worker' panicked with message \"boom\""});
}

// The shape of an asynchronous command: the request arrives on one thread,
// the body runs as a task, and the answer goes back from whichever thread the
// task ended on.
TEST(Task, AnswersAnotherThreadThroughItsReply) {
  Runtime runtime;
  auto [reply, answers] = channel<std::pair<int, cv::expected<std::string, std::string>>>();
  for (int request = 0; request < 20; ++request) {
    // The returned handle is dropped at once, yet the task runs on and still replies. Each task
    // owns a copy of the sender and of its request number.
    runtime.spawn([&runtime, request, reply = reply]() -> Task<void> {
      auto text = co_await runtime.spawn_blocking([request] { return "answer " + std::to_string(request); });
      cv::expected<std::string, std::string> answer;
      if (text) {
        answer = *text;
      } else {
        answer = cv::unexpected(text.error().text());
      }
      EXPECT_TRUE(reply.send({request, std::move(answer)}));
    });
  }
  // Replies may come in any order, so each is ticked off by its request number. Twenty replies
  // without a repeat mean that every request was answered exactly once.
  std::vector<bool> answered(20, false);
  for (int i = 0; i < 20; ++i) {
    auto got = answers.recv_timeout(30s);
    ASSERT_TRUE(got);
    const auto index = static_cast<std::size_t>(got->first);
    EXPECT_EQ(got->second.value(), "answer " + std::to_string(got->first));
    EXPECT_FALSE(answered[index]);
    answered[index] = true;
  }
}

TEST(Task, BlockOnTakesATaskOrWhatMakesOne) {
  Runtime runtime;
  EXPECT_EQ(runtime.block_on(add(2, 3)).value(), 5);
  using Answer = cv::expected<int, std::string>;  // what command bodies answer
  // An error inside Answer is an ordinary value to the run time: the outer result succeeds and
  // `value()` yields the refusal.
  EXPECT_EQ(runtime.block_on([]() -> Task<Answer> { co_return cv::unexpected("refused"); }).value(),
            Answer(cv::unexpected("refused")));
  const std::string captured = "kept alive";
  EXPECT_EQ(runtime
                .block_on([&runtime, captured]() -> Task<std::string> {
                  co_await runtime.sleep_for(1ms);
                  // A lambda coroutine reads its captures from the closure object, not from its
                  // own frame, so block_on has to keep the closure alive across the sleep.
                  co_return captured;
                })
                .value(),
            captured);
}

}  // namespace
}  // namespace cv::rt

namespace cv::rt {
namespace {

#ifndef NDEBUG
// A worker that blocks on a task may be the one that would have run it.
TEST(TaskDeathTest, WaitingForATaskOnAWorkerIsCaught) {
  // This style runs the test binary afresh for the child; a plain fork would carry over only the
  // calling thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    std::function<void(JoinHandle<int>&)> wait;
  };
  // A wait with a time limit is refused just like one without.
  const Case cases[] = {
      {"get", [](JoinHandle<int>& h) { (void)h.get(); }},
      {"wait_for", [](JoinHandle<int>& h) { (void)h.wait_for(10ms); }},
  };
  for (const auto& c : cases) {
    EXPECT_DEATH(
        {
          Runtime runtime;
          (void)runtime.block_on([&runtime, &c]() -> Task<void> {
            auto other = runtime.spawn([]() -> Task<int> { co_return 1; });
            c.wait(other);
            co_return;
          });
        },
        "a worker of the run time waited for a task: co_await it instead")
        << c.name;
  }
  // A thread of the blocking pool may wait: it runs no tasks.
  Runtime runtime;
  auto waited =
      runtime.spawn_blocking([&runtime] { return runtime.spawn([]() -> Task<int> { co_return 2; }).get().value(); });
  EXPECT_EQ(waited.get().value(), 2);
}
#endif

}  // namespace
}  // namespace cv::rt
