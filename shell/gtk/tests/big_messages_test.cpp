// The queue of big page messages: bounded by the bytes waiting, so a page that
// posts faster than its messages are read cannot fill the memory.
#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "gtk_shell.hpp"

namespace cv::shell::gtk {
namespace {

TEST(BigMessages, WhatWaitsIsBoundedAndRoomComesBackAsJobsStart) {
  BigMessages queue;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> started;
  // The first job holds the thread; what follows waits behind it.
  ASSERT_EQ(queue.post(BigMessages::threshold,
                       [&] {
                         started.set_value();
                         released.wait();
                       }),
            BigMessages::Posted::queued);
  started.get_future().wait();

  const std::size_t each = 8 * 1024 * 1024;
  std::size_t queued = 0;
  while (queue.post(each, [] {}) == BigMessages::Posted::queued) ++queued;
  EXPECT_EQ(queued, BigMessages::max_waiting_bytes / each);
  EXPECT_EQ(queue.post(each, [] {}), BigMessages::Posted::full) << "the next one is refused too";

  release.set_value();
  std::promise<void> ran;
  // Once the waiting jobs have started their bytes no longer count.
  while (queue.post(each, [&] { ran.set_value(); }) != BigMessages::Posted::queued) std::this_thread::yield();
  ran.get_future().wait();
  queue.stop();
  EXPECT_EQ(queue.post(each, [] {}), BigMessages::Posted::no_thread);
}

}  // namespace
}  // namespace cv::shell::gtk
