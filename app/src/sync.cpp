/*
 * Posts a trigger to the sync loop's sender while holding that sender's lock.
 */
#include "sync.hpp"

namespace cv::app {

void nudge_sync(SyncState& sync, SyncTrigger trigger) {
  sync.trigger.with([trigger](std::optional<rt::Sender<SyncTrigger>>& sender) {
    if (sender) (void)sender->try_send(trigger);
  });
}

}  // namespace cv::app
