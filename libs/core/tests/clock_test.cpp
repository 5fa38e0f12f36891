/*
 * Pins down the text form of Hlc values and the way HybridClock moves on. The parsing tests hold
 * that only the padded form is read, because texts must sort in clock order. The clock tests mix
 * now(), observe() and shifts of a hand-set time, then check the exact wall and counter. One test
 * runs four threads on the default time source instead.
 */
#include "cv/core/clock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace cv::core {
namespace {

// A clock whose physical time the test sets.
struct FakeTime {
  std::int64_t now = 1'700'000'000'000;
  // The clock reads now through the captured this pointer, so a FakeTime must not be copied or
  // moved. Tests shift time by assigning to now.
  HybridClock clock{"dev", [this] { return now; }};
};

TEST(Hlc, TextFormPadsAndParsesBack) {
  const Hlc h{"a", 5, 0};
  // The wall is padded to 13 digits and the counter to 6, so comparing texts compares the numbers.
  EXPECT_EQ(h.text(), "0000000000005-000000-a");
  EXPECT_EQ(Hlc::parse(h.text()).value(), h);
  // The node has dashes of its own: only the first two dashes of the text separate fields.
  const Hlc dashed{"0190a3c2-7e4b-7000-8000-000000000001", 1'700'000'000'000, 42};
  EXPECT_EQ(Hlc::parse(dashed.text()).value(), dashed);
}

TEST(Hlc, ParseRefusesMalformedTexts) {
  // 4294967296 is one more than 32 bits hold, and 18446744073709551616 one more than 64 bits hold.
  // The blank, the signs and 0x are forms that a lenient number parser might take.
  for (const char* bad : {"", "5", "5-0", "5-0-", "x-0-a", "5--a", "-0-a", "5-4294967296-a", "5- 1-a",
                          "18446744073709551616-0-a", "++5-0-a", "5-0x1-a"}) {
    auto r = Hlc::parse(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().text(), std::string("invalid HLC: ") + bad);
  }
}

// For example, "12-3-x" sorts after "0000000000013-000000-x", although 12 comes before 13.
TEST(Hlc, OnlyTheWrittenFormIsRead) {
  // Each of these named a value once, but its text sorts against the real order.
  for (const char* bad :
       {"+0000000000012-000003-x", "0000000000012-+00003-x", "12-3-x", "000000000012-000003-x",
        "00000000000012-000003-x", "0000000000012-0000003-x", "0000000000012-4294967295-x", "0000000000012-00003-x",
        "0000000000012-000003-", "0000000000012 000003-x", "000000000001a-000003-x", "0000000000012-00000a-x"}) {
    auto r = Hlc::parse(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().text(), std::string("invalid HLC: ") + bad);
  }
  EXPECT_EQ(Hlc::parse("0000000000012-000003-x-y").value(), (Hlc{"x-y", 12, 3}));
}

TEST(Hlc, WallTimesFromTheYear2286OnAreInvalid) {
  struct Case {
    const char* name;
    const char* text;
    bool valid;
  };
  // The limit is on the value as well as the width: 9,999,999,999,999 is the last wall that
  // passes.
  const Case cases[] = {
      {"the last millisecond with thirteen digits", "9999999999999-000000-a", true},
      {"the first millisecond with fourteen digits", "10000000000000-000000-a", false},
      {"the same with leading zeros", "0010000000000000-000000-a", false},
      {"the 64-bit limit", "18446744073709551615-000000-a", false},
  };
  for (const auto& c : cases) {
    auto r = Hlc::parse(c.text);
    EXPECT_EQ(r.has_value(), c.valid) << c.name;
    if (!r) {
      EXPECT_EQ(r.error().text(), std::string("invalid HLC: ") + c.text) << c.name;
    }
  }
}

TEST(Hlc, TextOrderIsClockOrder) {
  // The wall decides first, so counter 999,999 at 100 comes before counter 0 at 101. Then the
  // counter decides, and for c and d, which are equal in both, the node.
  const Hlc a{"b", 100, 999'999}, b{"a", 101, 0}, c{"a", 101, 1}, d{"b", 101, 1};
  EXPECT_LT(a.text(), b.text());
  EXPECT_LT(b.text(), c.text());
  EXPECT_LT(c.text(), d.text());
  EXPECT_LT(a, b);
  EXPECT_LT(c, d);
}

TEST(HybridClock, SameMillisecondCountsUp) {
  FakeTime t;
  // The declarators are evaluated from left to right, so first is taken before second.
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
  // Back 60,000 and forward 60,001 leaves time 1 ms past the start. Only then does the wall move,
  // and the counter starts again at 0.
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
  // Observing counter 7 leaves the clock at 8, and now() counts on to 9.
  EXPECT_EQ(next.counter, remote.counter + 2);
}

TEST(HybridClock, ObserveOfAnOlderValueKeepsTheGreaterWall) {
  FakeTime t;
  t.clock.now();
  t.now += 10;
  // Time is already 10 ms past the last local value, so neither the local counter nor the remote
  // 50 carries over.
  t.clock.observe(Hlc{"other", 5, 50});
  const Hlc next = t.clock.now();
  EXPECT_EQ(next.wall_ms, static_cast<std::uint64_t>(t.now));
  EXPECT_EQ(next.counter, 1u);  // observe set (physical, 0)
}

TEST(HybridClock, ObserveOfTheSameWallTakesTheGreaterCounter) {
  FakeTime t;
  const Hlc local = t.clock.now();
  t.clock.observe(Hlc{"other", local.wall_ms, 40});
  // The greater of 0 and 40 is 40; observe() makes it 41 and now() 42.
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
  // Compared as text, because a seven-digit counter is what would break the sort order.
  EXPECT_LT(start.text(), next.text());
  t.clock.observe(Hlc{"other", next.wall_ms, 4294967295u});  // cannot wrap to 0
  const Hlc after = t.clock.now();
  EXPECT_LT(next.text(), after.text());
}

TEST(HybridClock, RemoteWallTimesAtOrPastTheLimitAreNotAdopted) {
  struct Case {
    const char* name;
    std::uint64_t remote_wall;
    std::uint32_t remote_counter;
  };
  const Case cases[] = {
      {"the first invalid millisecond", Hlc::kWallLimit, 0},
      {"the 64-bit limit with a full counter", 0xFFFF'FFFF'FFFF'FFFF, HybridClock::kCounterLimit - 1},
      {"the 64-bit limit with the greatest counter", 0xFFFF'FFFF'FFFF'FFFF, 0xFFFF'FFFF},
  };
  // Each case gets a fresh clock, so an adopted value could not affect the next case.
  for (const auto& c : cases) {
    FakeTime t;
    const Hlc before = t.clock.now();
    t.clock.observe(Hlc{"other", c.remote_wall, c.remote_counter});
    const Hlc after = t.clock.now();
    EXPECT_EQ(after.wall_ms, before.wall_ms) << c.name;
    // The single step comes from now() itself. Had observe() counted as well, the difference would
    // be 2.
    EXPECT_EQ(after.counter, before.counter + 1) << c.name;
  }
}

TEST(HybridClock, StaysBelowTheLimitAndNeverWraps) {
  FakeTime t;
  // A physical clock beyond the year 2286 reads as its last valid millisecond.
  t.now = 20'000'000'000'000;
  const Hlc first = t.clock.now();
  EXPECT_EQ(first.wall_ms, Hlc::kWallLimit - 1);
  EXPECT_EQ(first.counter, 0u);
  EXPECT_TRUE(Hlc::parse(first.text()));
  // There the counter has no millisecond to move on to: it stops at the last
  // six-digit value, never back to 0 and never to a text that cannot be read.
  t.clock.observe(Hlc{"other", Hlc::kWallLimit - 1, HybridClock::kCounterLimit - 3});
  // The observed 999,997 becomes 999,998 and now() makes it 999,999, the last value that fits six
  // digits.
  const Hlc near = t.clock.now();
  EXPECT_EQ(near.wall_ms, Hlc::kWallLimit - 1);
  EXPECT_EQ(near.counter, HybridClock::kCounterLimit - 1);
  t.clock.observe(Hlc{"other", Hlc::kWallLimit - 1, 0xFFFF'FFFF});
  EXPECT_EQ(t.clock.now().counter, HybridClock::kCounterLimit - 1);
  // Here now() repeats its value: at this very last point order is kept, but no longer strictly.
  const Hlc last = t.clock.now();
  EXPECT_EQ(last.counter, HybridClock::kCounterLimit - 1);
  EXPECT_EQ(last.wall_ms, Hlc::kWallLimit - 1);
  EXPECT_EQ(Hlc::parse(last.text()).value(), last);
}

TEST(HybridClock, ValuesStrictlyIncreaseAcrossThreads) {
  HybridClock clock("dev");
  // Sized before the threads start, so the references they hold stay valid. Each thread writes
  // only to its own vector and needs no lock.
  std::vector<std::vector<Hlc>> seen(4);
  std::vector<std::thread> threads;
  for (auto& out : seen)
    threads.emplace_back([&clock, &out] {
      for (int i = 0; i < 2000; ++i) out.push_back(clock.now());
    });
  for (auto& th : threads) th.join();
  std::vector<std::string> all;
  for (auto& out : seen) {
    // Within one thread, every value must be greater than the one before.
    for (std::size_t i = 1; i < out.size(); ++i) EXPECT_LT(out[i - 1], out[i]);
    for (auto& h : out) all.push_back(h.text());
  }
  std::sort(all.begin(), all.end());
  // Sorting puts equal texts side by side, so finding no equal neighbours proves all 8,000 values
  // distinct across threads.
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

TEST(NowMs, IsUnixMilliseconds) {
  // The bounds catch a wrong unit: today's time in seconds falls below them, in microseconds
  // above.
  EXPECT_GT(now_ms(), 1'600'000'000'000);
  EXPECT_LT(now_ms(), 10'000'000'000'000);
}

}  // namespace
}  // namespace cv::core
