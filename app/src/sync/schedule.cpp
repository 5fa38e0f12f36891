/*
 * Works on its own copy of the schedule and returns it, leaving last_run for the caller to set.
 */
#include "sync/schedule.hpp"

#include <algorithm>

namespace cv::app {

namespace {

constexpr std::chrono::seconds kChangedDelay{2};
constexpr std::chrono::seconds kShownAfterRun{10};

}  // namespace

SyncSchedule next_deadline(SyncSchedule s, const SyncLoopEvent& event, SyncInstant now) {
  using Kind = SyncLoopEvent::Kind;
  switch (event.kind) {
    case Kind::Changed: s.deadline = std::min(s.deadline, now + kChangedDelay); break;
    case Kind::Shown: {
      // With a last run at 100 s, Shown at 104 s targets 110 s, and at 130 s targets 130 s.
      const SyncInstant target = s.last_run ? std::max(now, *s.last_run + kShownAfterRun) : now;
      s.deadline = std::min(s.deadline, target);
      break;
    }
    case Kind::NotReady: s.deadline = now + event.interval; break;
    case Kind::Failed:
      // Reads the back-off before doubling it, so repeated transient failures wait 5, 10, 20 s and
      // so on.
      s.deadline = now + (event.transient ? s.backoff : kLongestSyncBackoff);
      s.backoff = std::min(s.backoff * 2, kLongestSyncBackoff);
      break;
    case Kind::Ran:
      s.deadline = now + event.interval;
      s.backoff = kFirstSyncBackoff;
      break;
  }
  return s;
}

}  // namespace cv::app
