/*
 * Paces the live fetches without a clock or state of its own: should_fetch_live reads a schedule,
 * and after_live_fetch returns the changed copy, which the caller must keep for the next decision.
 */
#include "ai_usage/fetch_schedule.hpp"

#include <algorithm>

namespace cv::app {

bool should_fetch_live(const FetchSchedule& schedule, rt::Clock::Instant now, bool forced) {
  if (schedule.backoff_until && now < *schedule.backoff_until) return false;
  if (!schedule.last_live_fetch) return true;
  const rt::Clock::Duration min_age = forced ? rt::Clock::Duration(AI_LIVE_MIN_AGE_FORCED)
                                             : rt::Clock::Duration(AI_LIVE_MIN_AGE_BACKGROUND);
  return now - *schedule.last_live_fetch >= min_age;
}

FetchSchedule after_live_fetch(FetchSchedule schedule, rt::Clock::Instant now, bool rate_limited) {
  schedule.last_live_fetch = now;
  if (rate_limited) {
    const rt::Clock::Duration next = schedule.backoff
                                         ? std::min<rt::Clock::Duration>(*schedule.backoff * 2, AI_BACKOFF_MAX)
                                         : rt::Clock::Duration(AI_BACKOFF_INITIAL);
    schedule.backoff = next;
    // Counted from this fetch: after a first refusal at 0 s, 599 s is still refused and 600 s is
    // allowed.
    schedule.backoff_until = now + next;
  } else {
    schedule.backoff.reset();
    schedule.backoff_until.reset();
  }
  return schedule;
}

}  // namespace cv::app
