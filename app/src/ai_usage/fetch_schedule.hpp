// When the Claude usage endpoint may be called: the only network source of the
// AI-usage monitor, asked at most once a minute on request and once in five
// minutes in the background, and not at all during the back-off that a
// "rate_limited" answer starts.
#pragma once

#include <chrono>
#include <optional>

#include "cv/rt/clock.hpp"

namespace cv::app {

using namespace std::chrono_literals;

inline constexpr std::chrono::seconds AI_POLL_INTERVAL = 60s;
inline constexpr std::chrono::seconds AI_LIVE_MIN_AGE_FORCED = 60s;
inline constexpr std::chrono::seconds AI_LIVE_MIN_AGE_BACKGROUND = 300s;
inline constexpr std::chrono::seconds AI_BACKOFF_INITIAL = 600s;
inline constexpr std::chrono::seconds AI_BACKOFF_MAX = 1800s;

// Monotonic instants; all absent at start.
struct FetchSchedule {
  std::optional<rt::Clock::Instant> last_live_fetch;  // of the last refresh that fetched live
  std::optional<rt::Clock::Instant> backoff_until;    // no live fetch before it
  std::optional<rt::Clock::Duration> backoff;         // the length of the current back-off
  friend bool operator==(const FetchSchedule&, const FetchSchedule&) = default;
};

// Whether a refresh at `now` fetches live: never inside a back-off (asked for
// or not), else when nothing was fetched yet or the last fetch is at least
// 60 s (forced) or 300 s (background) old.
bool should_fetch_live(const FetchSchedule& schedule, rt::Clock::Instant now, bool forced);

// The schedule after a live fetch at `now`: a rate-limited answer starts or
// doubles the back-off (600, 1200, 1800, 1800 s ...), any other answer ends it.
FetchSchedule after_live_fetch(FetchSchedule schedule, rt::Clock::Instant now, bool rate_limited);

}  // namespace cv::app
