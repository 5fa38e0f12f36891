// When the sync loop runs next: one pure function of the loop's bookkeeping,
// what just happened and the time, so every rule of the wait is a table test.
#pragma once

#include <chrono>
#include <optional>

#include "cv/rt/clock.hpp"

namespace cv::app {

using SyncInstant = rt::Clock::Instant;

// The first run comes this long after the loop starts.
inline constexpr std::chrono::seconds kFirstSyncDelay{3};
// The longest wait after a failure, and the wait after any non-transient one.
inline constexpr std::chrono::seconds kLongestSyncBackoff{300};
inline constexpr std::chrono::seconds kFirstSyncBackoff{5};

struct SyncSchedule {
  SyncInstant deadline{};
  std::chrono::seconds backoff = kFirstSyncBackoff;
  // When the last pass started, whatever it ended with; none before the first.
  std::optional<SyncInstant> last_run{};
  friend bool operator==(const SyncSchedule&, const SyncSchedule&) = default;
};

struct SyncLoopEvent {
  enum class Kind {
    Changed,   // a note changed: `now` is when the current wait began
    Shown,     // a notes window was shown: the same
    NotReady,  // a pass found sync off or locked, or was overtaken by a new configuration
    Failed,    // a pass failed; `transient` for the service's passing troubles
    Ran,       // a pass succeeded
  };
  Kind kind;
  bool transient = false;
  // sync_interval at the end of the pass (NotReady and Ran).
  std::chrono::seconds interval{};
};

// The schedule after `event` at `now`. A trigger only ever brings the deadline
// earlier; the pass events set it from `now`, the end of the pass. The back-off
// doubles with every failure up to 300 s and goes back to 5 s only after a
// successful pass.
SyncSchedule next_deadline(SyncSchedule schedule, const SyncLoopEvent& event, SyncInstant now);

}  // namespace cv::app
