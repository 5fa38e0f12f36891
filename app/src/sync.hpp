// The part of the sync subsystem the rest of the program touches: the status
// shown to the pages and the wake-up of the sync loop.
#pragma once

#include <cstdint>
#include <optional>

#include "cv/records/sync.hpp"
#include "cv/rt/channel.hpp"
#include "state_guard.hpp"

namespace cv::app {

// The one-byte wake-up of the sync loop.
enum class SyncTrigger : std::uint8_t {
  NoteChanged = 0,
  NotesWindowShown = 1,
  RunNow = 2,
};

struct SyncState {
  Guarded<records::SyncStatus> status{records::SyncStatus{"disabled", {}, {}, {}, {}, {}}};
  // Empty until the sync loop runs and installs its sender.
  Guarded<std::optional<rt::Sender<SyncTrigger>>> trigger;
};

// Wakes the sync loop when it runs; never waits, and a failed send is dropped
// (the loop is already awake or gone).
void nudge_sync(SyncState& sync, SyncTrigger trigger);

}  // namespace cv::app
