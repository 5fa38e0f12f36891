#include "cv/core/clock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace cv::core {
namespace {

// A clock whose physical time the test sets.
struct FakeTime {
  std::int64_t now = 1'700'000'000'000;
  HybridClock clock{"dev", [this] { return now; }};
};

TEST(Hlc, TextFormPadsAndParsesBack) {
  const Hlc h{"a", 5, 0};
  EXPECT_EQ(h.text(), "0000000000005-000000-a");
  EXPECT_EQ(Hlc::parse(h.text()).value(), h);
  const Hlc dashed{"0190a3c2-7e4b-7000-8000-000000000001", 1'700'000'000'000, 42};
  EXPECT_EQ(Hlc::parse(dashed.text()).value(), dashed);
  EXPECT_EQ(Hlc::parse("+12-+3-x").value(), (Hlc{"x", 12, 3}));
}

TEST(Hlc, ParseRefusesMalformedTexts) {
  for (const char* bad : {"", "5", "5-0", "5-0-", "x-0-a", "5--a", "-0-a", "5-4294967296-a", "5- 1-a", "18446744073709551616-0-a",
                          "++5-0-a", "5-0x1-a"}) {
    auto r = Hlc::parse(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().display(), std::string("invalid HLC: ") + bad);
  }
}

TEST(Hlc, TextOrderIsClockOrder) {
  const Hlc a{"b", 100, 999'999}, b{"a", 101, 0}, c{"a", 101, 1}, d{"b", 101, 1};
  EXPECT_LT(a.text(), b.text());
  EXPECT_LT(b.text(), c.text());
  EXPECT_LT(c.text(), d.text());
  EXPECT_LT(a, b);
  EXPECT_LT(c, d);
}

TEST(HybridClock, SameMillisecondCountsUp) {
  FakeTime t;
  const Hlc first = t.clock.now(), second = t.clock.now();
  EXPECT_EQ(first.wall_ms, second.wall_ms);
  EXPECT_EQ(first.counter, 0u);
  EXPECT_EQ(second.counter, 1u);
  EXPECT_EQ(first.node, "dev");
}

TEST(HybridClock, ClockSetBackKeepsTheLastWallUntilTimePassesIt) {
  FakeTime t;
  const Hlc before = t.clock.now();
  t.now -= 60'000;
  const Hlc during = t.clock.now();
  EXPECT_EQ(during.wall_ms, before.wall_ms);
  EXPECT_EQ(during.counter, 1u);
  t.now += 60'001;
  const Hlc after = t.clock.now();
  EXPECT_EQ(after.wall_ms, before.wall_ms + 1);
  EXPECT_EQ(after.counter, 0u);
}

TEST(HybridClock, ObserveOfAFutureValueCarriesItsWallAndCounter) {
  FakeTime t;
  t.clock.now();
  const Hlc remote{"other", static_cast<std::uint64_t>(t.now) + 5000, 7};
  t.clock.observe(remote);
  const Hlc next = t.clock.now();
  EXPECT_EQ(next.wall_ms, remote.wall_ms);
  EXPECT_EQ(next.counter, remote.counter + 2);
}

TEST(HybridClock, ObserveOfAnOlderValueKeepsTheGreaterWall) {
  FakeTime t;
  t.clock.now();
  t.now += 10;
  t.clock.observe(Hlc{"other", 5, 50});
  const Hlc next = t.clock.now();
  EXPECT_EQ(next.wall_ms, static_cast<std::uint64_t>(t.now));
  EXPECT_EQ(next.counter, 1u);  // observe set (physical, 0)
}

TEST(HybridClock, ObserveOfTheSameWallTakesTheGreaterCounter) {
  FakeTime t;
  const Hlc local = t.clock.now();
  t.clock.observe(Hlc{"other", local.wall_ms, 40});
  EXPECT_EQ(t.clock.now().counter, 42u);
}

TEST(HybridClock, CounterLimitMovesTheWallOnInsteadOfBreakingTheOrder) {
  FakeTime t;
  const Hlc start = t.clock.now();
  t.clock.observe(Hlc{"other", start.wall_ms, HybridClock::kCounterLimit - 1});
  // The observed counter 1,000,000 became (wall + 1, 0); now() counts on from there.
  const Hlc next = t.clock.now();
  EXPECT_EQ(next.wall_ms, start.wall_ms + 1);
  EXPECT_EQ(next.counter, 1u);
  EXPECT_LT(start.text(), next.text());
  t.clock.observe(Hlc{"other", next.wall_ms, 4294967295u});  // cannot wrap to 0
  const Hlc after = t.clock.now();
  EXPECT_LT(next.text(), after.text());
}

TEST(HybridClock, ValuesStrictlyIncreaseAcrossThreads) {
  HybridClock clock("dev");
  std::vector<std::vector<Hlc>> seen(4);
  std::vector<std::thread> threads;
  for (auto& out : seen)
    threads.emplace_back([&clock, &out] {
      for (int i = 0; i < 2000; ++i) out.push_back(clock.now());
    });
  for (auto& th : threads) th.join();
  std::vector<std::string> all;
  for (auto& out : seen) {
    for (std::size_t i = 1; i < out.size(); ++i) EXPECT_LT(out[i - 1], out[i]);
    for (auto& h : out) all.push_back(h.text());
  }
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

TEST(NowMs, IsUnixMilliseconds) {
  EXPECT_GT(now_ms(), 1'600'000'000'000);
  EXPECT_LT(now_ms(), 10'000'000'000'000);
}

}  // namespace
}  // namespace cv::core
