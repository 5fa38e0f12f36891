/*
 * Checks the timing rules for live fetches. should_fetch_live decides from a schedule, the current
 * time and whether the refresh is forced; after_live_fetch returns the schedule to carry into the
 * next decision. The time is an argument, so hours can pass without waiting.
 */
#include "ai_usage/fetch_schedule.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cv::app {
namespace {

using Instant = rt::Clock::Instant;

// Turns a count of seconds since the clock's zero point into an instant, so the tables can use
// small numbers.
Instant at(std::chrono::seconds s) { return Instant{} + s; }

TEST(FetchSchedule, WhenARefreshFetchesLive) {
  const FetchSchedule fetched_at_100{at(100s), std::nullopt, std::nullopt};
  // The fields agree with each other: a fetch at 100 s plus a back-off of 600 s ends at 700 s.
  const FetchSchedule backing_off{at(100s), at(700s), 600s};
  struct Case {
    std::string name;
    FetchSchedule schedule;
    std::chrono::seconds now;
    bool forced;
    bool fetches;
  };
  // The limits are inclusive. After a fetch at 100 s, a forced refresh passes from 160 s and a
  // background one from 400 s. A back-off overrides forcing up to 699 s and no longer at 700 s.
  const Case cases[] = {
      {"the first refresh fetches, even in the background", {}, 0s, false, true},
      {"a forced refresh 30 s after a fetch does not", fetched_at_100, 130s, true, false},
      {"a forced refresh 60 s after does", fetched_at_100, 160s, true, true},
      {"a forced refresh 61 s after does", fetched_at_100, 161s, true, true},
      {"a background refresh 61 s after does not", fetched_at_100, 161s, false, false},
      {"a background refresh 299 s after does not", fetched_at_100, 399s, false, false},
      {"a background refresh 300 s after does", fetched_at_100, 400s, false, true},
      {"a forced refresh inside the back-off does not", backing_off, 699s, true, false},
      {"a background refresh inside the back-off does not", backing_off, 500s, false, false},
      {"a forced refresh when the back-off ends does", backing_off, 700s, true, true},
      {"a background refresh then still waits its 300 s", backing_off, 399s, false, false},
  };
  for (const auto& c : cases) EXPECT_EQ(should_fetch_live(c.schedule, at(c.now), c.forced), c.fetches) << c.name;
}

TEST(FetchSchedule, RateLimitedAnswersDoubleTheBackOffUpToItsCeilingAndASuccessClearsIt) {
  FetchSchedule schedule;
  std::vector<std::chrono::seconds> backoffs;
  std::chrono::seconds now = 0s;
  // Each round is rate limited and starts when the previous back-off ends, at 0, 600, 1800 and
  // 3600 s. Doubling 1200 would give 2400, but the ceiling holds it at 1800.
  for (int i = 0; i < 4; ++i) {
    schedule = after_live_fetch(schedule, at(now), true);
    // ASSERT, because the next lines dereference the back-off.
    ASSERT_TRUE(schedule.backoff);
    backoffs.push_back(std::chrono::duration_cast<std::chrono::seconds>(*schedule.backoff));
    EXPECT_EQ(schedule.backoff_until, at(now) + *schedule.backoff);
    EXPECT_EQ(schedule.last_live_fetch, at(now));
    now += std::chrono::duration_cast<std::chrono::seconds>(*schedule.backoff);
  }
  EXPECT_EQ(backoffs, (std::vector<std::chrono::seconds>{600s, 1200s, 1800s, 1800s}));
  schedule = after_live_fetch(schedule, at(now), false);
  EXPECT_EQ(schedule, (FetchSchedule{at(now), std::nullopt, std::nullopt}));
  // The success erased the earlier length, so this limit gives 600 s and not another 1800 s.
  EXPECT_EQ(after_live_fetch(schedule, at(now + 60s), true).backoff, rt::Clock::Duration(600s))
      << "a back-off after a success starts again at 600 s";
}

}  // namespace
}  // namespace cv::app
