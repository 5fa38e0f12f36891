/*
 * Checks next_deadline, which takes a schedule, an event and the present time and returns the next
 * schedule. It needs no thread or clock, so times are plain offsets built by at(). The first test
 * applies single triggers to prepared schedules and sees the deadline move earlier or stay. The
 * second feeds each result into the next call, so the back-off carries over from step to step.
 */
#include "sync/schedule.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cv::app {
namespace {

using namespace std::chrono_literals;
using Kind = SyncLoopEvent::Kind;

SyncInstant at(std::chrono::seconds s) { return SyncInstant{} + s; }

TEST(SyncSchedule, TriggersOnlyBringTheDeadlineEarlier) {
  // A wait that began at 100 s with its deadline at 160 s.
  const SyncSchedule waiting{at(160s), 5s, at(40s)};
  const SyncSchedule never_ran{at(160s), 5s, std::nullopt};
  struct Case {
    std::string name;
    SyncSchedule schedule;
    Kind trigger;
    std::chrono::seconds wait_began;
    std::chrono::seconds deadline;
  };
  const Case cases[] = {
      {"a change 1 s into a wait runs 2 s after the wait began", waiting, Kind::Changed, 100s, 102s},
      {"a second change 1 s later does not move it", {at(102s), 5s, at(40s)}, Kind::Changed, 101s, 102s},
      {"a change 5 s into a wait has a deadline already passed: at once",
       {at(102s), 5s, at(40s)},
       Kind::Changed,
       105s,
       102s},
      {"a change never moves a nearer deadline later", {at(101s), 5s, at(40s)}, Kind::Changed, 100s, 101s},
      {"a window shown before any run: at once", never_ran, Kind::Shown, 100s, 100s},
      {"shown 3 s after the last run started: 10 s after that start", {at(160s), 5s, at(97s)}, Kind::Shown, 100s, 107s},
      {"shown 30 s after the last run started: at once", {at(160s), 5s, at(70s)}, Kind::Shown, 100s, 100s},
  };
  for (const auto& c : cases) {
    // A change asks for now + 2 s, a shown window for the last run + 10 s but not before now; the
    // nearer of that and the old deadline wins. At 105 s a change would give 107 s, so 102 s
    // stays.
    const SyncSchedule next = next_deadline(c.schedule, {.kind = c.trigger}, at(c.wait_began));
    EXPECT_EQ(next.deadline, at(c.deadline)) << c.name;
    EXPECT_EQ(next.backoff, c.schedule.backoff) << c.name;
    EXPECT_EQ(next.last_run, c.schedule.last_run) << c.name;
  }
}

TEST(SyncSchedule, FailuresBackOffAndOnlyASuccessResetsIt) {
  struct Step {
    SyncLoopEvent event;
    std::chrono::seconds wait;
  };
  struct Case {
    std::string name;
    std::vector<Step> steps;
  };
  const SyncLoopEvent transient{.kind = Kind::Failed, .transient = true};
  const SyncLoopEvent other{.kind = Kind::Failed, .transient = false};
  const SyncLoopEvent ran{.kind = Kind::Ran, .interval = 60s};
  const SyncLoopEvent not_ready{.kind = Kind::NotReady, .interval = 300s};
  // Each failure doubles the back-off up to 300 s: after 160 s the next would be 320 s and is cut
  // to 300 s.
  const Case cases[] = {
      {"transient failures wait 5, 10, 20 s, then a success the interval",
       {{transient, 5s}, {transient, 10s}, {transient, 20s}, {ran, 60s}, {transient, 5s}}},
      {"the back-off stops at 300 s",
       {{transient, 5s},
        {transient, 10s},
        {transient, 20s},
        {transient, 40s},
        {transient, 80s},
        {transient, 160s},
        {transient, 300s},
        {transient, 300s}}},
      {"a non-transient failure waits 300 s and still doubles the back-off", {{other, 300s}, {transient, 10s}}},
      {"sync off or locked waits the interval and keeps the back-off",
       {{transient, 5s}, {not_ready, 300s}, {transient, 10s}}},
  };
  for (const auto& c : cases) {
    // A default schedule begins with the 5 s back-off that the first transient failure waits.
    SyncSchedule schedule{};
    std::chrono::seconds now = 1000s;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      schedule = next_deadline(schedule, c.steps[i].event, at(now));
      EXPECT_EQ(schedule.deadline, at(now + c.steps[i].wait)) << c.name << ", step " << i;
      // Moves on to the deadline just set, as if the next pass ran right then.
      now += c.steps[i].wait;
    }
  }
}

}  // namespace
}  // namespace cv::app
