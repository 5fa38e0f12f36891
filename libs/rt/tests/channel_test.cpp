/*
 * Checks channels from both ends: the order of values, the error a send or receive gives, and what
 * ends a wait. An end is dropped by moving it into a local that dies at once; when the last sender
 * goes this way, the receiver is disconnected, but still gets what was queued. Real-time waits for
 * a value use kPatience as their limit, while the manual-clock test moves time by hand.
 */
#include "cv/rt/channel.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

namespace cv::rt {
namespace {

using namespace std::chrono_literals;

// Generous: these only bound a wait that a working channel ends at once.
constexpr auto kPatience = 30s;

TEST(Channel, KeepsEachSendersOrderAcrossThreads) {
  constexpr int kSenders = 3;
  constexpr int kEach = 200;
  auto [tx, rx] = channel<std::pair<int, int>>();
  std::vector<std::jthread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([s, tx = tx] {
      for (int i = 0; i < kEach; ++i) ASSERT_TRUE(tx.send({s, i}));
    });
  }
  { auto dropped = std::move(tx); }

  // The next value due from each sender. Senders may interleave freely, but the values of each
  // must come as 0, 1, 2 and so on.
  std::vector<int> next(kSenders, 0);
  // Ends with the error that comes once the threads' copies of tx are gone too; a tx kept here
  // would hold the loop up for the full 30 s.
  while (auto got = rx.recv_timeout(kPatience)) {
    auto [sender, value] = *got;
    EXPECT_EQ(value, next[static_cast<std::size_t>(sender)]++);
  }
  EXPECT_EQ(next, std::vector<int>(kSenders, kEach));
}

TEST(Channel, ReceiveErrorsTellEmptyAndTimeoutFromDisconnected) {
  struct Case {
    const char* name;
    std::function<cv::expected<int, ChannelError>(Receiver<int>&)> receive;
    ChannelError while_a_sender_lives;
  };
  const std::vector<Case> cases = {
      {"try_recv", [](Receiver<int>& rx) { return rx.try_recv(); }, ChannelError::Empty},
      {"recv_timeout", [](Receiver<int>& rx) { return rx.recv_timeout(1ms); }, ChannelError::Timeout},
      {"recv_until", [](Receiver<int>& rx) { return rx.recv_until(std::chrono::steady_clock::now()); },
       ChannelError::Timeout},
      {"recv", [](Receiver<int>& rx) { return rx.recv(); }, ChannelError::Disconnected},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [tx, rx] = channel<int>();
    if (c.while_a_sender_lives != ChannelError::Disconnected) {  // recv would wait for ever
      EXPECT_EQ(c.receive(rx).error(), c.while_a_sender_lives);
    }
    ASSERT_TRUE(tx.send(7));
    { auto last = std::move(tx); }
    EXPECT_EQ(c.receive(rx).value(), 7) << "what was queued is still delivered";
    EXPECT_EQ(c.receive(rx).error(), ChannelError::Disconnected);
  }
}

TEST(Channel, WaitingReceiverWakesWhenValueArrivesOrLastSenderLeaves) {
  auto [tx, rx] = channel<int>();
  std::jthread other([tx = std::move(tx)]() mutable {
    // The pauses give the receiver time to start waiting; the results are the same if it has not.
    std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(tx.send(1));
    std::this_thread::sleep_for(5ms);
    auto last = std::move(tx);
  });
  EXPECT_EQ(rx.recv_timeout(kPatience).value(), 1);
  EXPECT_EQ(rx.recv_timeout(kPatience).error(), ChannelError::Disconnected);
}

TEST(Channel, AReceiveOnAManualClockEndsWhenTheClockPassesTheDeadlineOrAValueComes) {
  ManualClock clock;
  auto [tx, rx] = channel<int>();
  const auto deadline = clock.now() + std::chrono::seconds(10);
  std::promise<cv::expected<int, ChannelError>> got;
  std::thread waiter([&, &rx = rx] { got.set_value(rx.recv_until(clock, deadline)); });
  auto answer = got.get_future();
  while (!clock.awaited()) std::this_thread::yield();
  EXPECT_EQ(*clock.awaited(), deadline);
  // 4 s of 10 must not end the wait, and 50 ms of real time would show an early answer. The next 6
  // s reach the deadline exactly.
  clock.advance(std::chrono::seconds(4));
  EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  clock.advance(std::chrono::seconds(6));
  EXPECT_EQ(answer.get().error(), ChannelError::Timeout);
  waiter.join();

  ASSERT_TRUE(tx.try_send(7));
  EXPECT_EQ(rx.recv_until(clock, clock.now()).value(), 7);  // what is queued comes before the time-out
  std::thread sender([&, &tx = tx] {
    while (!clock.awaited()) std::this_thread::yield();
    (void)tx.try_send(8);
  });
  // Nobody advances the clock now, so only the value 8 can end this wait.
  EXPECT_EQ(rx.recv_until(clock, clock.now() + std::chrono::hours(1)).value(), 8);
  sender.join();
}

TEST(Channel, BoundedTrySendNeverWaits) {
  auto [tx, rx] = bounded_channel<unsigned char>(1);
  ASSERT_TRUE(tx.try_send(0));
  // The refused 1 is not queued: the receiver gets 0 and then 2.
  EXPECT_EQ(tx.try_send(1).error(), ChannelError::Full);
  EXPECT_EQ(rx.try_recv().value(), 0);
  ASSERT_TRUE(tx.try_send(2));
  EXPECT_EQ(rx.try_recv().value(), 2);
}

TEST(Channel, BoundedSendWaitsForRoom) {
  auto [tx, rx] = bounded_channel<int>(1);
  std::jthread sender([tx = tx] {
    // With room for one, a send that finds the last value still queued waits for it to be taken
    // instead of failing with Full.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(tx.send(i));
  });
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rx.recv_timeout(kPatience).value(), i);
}

TEST(Channel, SendingAfterTheReceiverIsGoneFails) {
  // Room for 4 and nothing queued, so the errors below cannot come from a full channel.
  auto [tx, rx] = bounded_channel<int>(4);
  { auto gone = std::move(rx); }
  EXPECT_EQ(tx.send(1).error(), ChannelError::Disconnected);
  EXPECT_EQ(tx.try_send(1).error(), ChannelError::Disconnected);
}

}  // namespace
}  // namespace cv::rt
