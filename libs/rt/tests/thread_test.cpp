/*
 * Starts threads through spawn_named_thread and checks their name, their stack and what happens
 * when an exception escapes. Values that a thread writes by reference are read only after `join`,
 * so they need no lock.
 */
#include "cv/rt/thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "crash_recorder.hpp"

namespace cv::rt {
namespace {

std::string own_name() {
  // Linux thread names hold at most 15 characters plus the terminating null; a shorter buffer
  // could make the call fail.
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

TEST(NamedThread, CarriesItsNameCutToFifteenCharacters) {
  struct Case {
    const char* given;
    const char* seen;
  };
  for (const Case c : {Case{"cv-sync", "cv-sync"}, Case{"cv-note-images", "cv-note-images"},
                       Case{"cv-a-name-far-too-long", "cv-a-name-far-t"}}) {
    std::string seen;
    auto thread = spawn_named_thread(c.given, [&] { seen = own_name(); });
    ASSERT_TRUE(thread);
    EXPECT_TRUE(thread->join());
    EXPECT_EQ(seen, c.seen);
  }
}

TEST(NamedThread, EscapingExceptionGoesToTheCrashHookAndEndsOnlyThatThread) {
  struct Case {
    std::function<void()> body;
    const char* description;
  };
  // 42 is no std::exception, so there is no message to quote and the description ends after
  // "panicked".
  const Case cases[] = {
      {[] { throw std::runtime_error("boom"); }, "thread 'cv-crash-test' panicked with message \"boom\""},
      {[] { throw 42; }, "thread 'cv-crash-test' panicked"},
  };
  for (const auto& c : cases) {
    // A new recorder for each case keeps the first crash out of the second comparison.
    const CrashRecorder crashes;
    auto thread = spawn_named_thread("cv-crash-test", c.body);
    ASSERT_TRUE(thread);
    EXPECT_FALSE(thread->join());
    EXPECT_EQ(crashes.descriptions(), std::vector<std::string>{c.description});
  }
}

TEST(NamedThread, GetsTheStackItAsksFor) {
  constexpr std::size_t kEightMiB = 8 * 1024 * 1024;
  std::size_t stack = 0;
  auto thread = spawn_named_thread(
      "cv-config",
      [&] {
        pthread_attr_t attr;
        // A failed ASSERT here leaves only the lambda; `stack` then stays 0 and the size check
        // below fails as well.
        ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
      },
      kEightMiB);
  ASSERT_TRUE(thread);
  ASSERT_TRUE(thread->join());
  EXPECT_GE(stack, kEightMiB);
}

}  // namespace
}  // namespace cv::rt
