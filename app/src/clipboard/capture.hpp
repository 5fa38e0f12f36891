// The capture pipeline and the clipboard's background parts: the watcher
// that records what the user copies, the task that ends a timed pause, and
// the hourly retention thread "cv-clip-prune".
#pragma once

#include <chrono>
#include <memory>

#include "clipboard/clipboard_state.hpp"
#include "cv/platform/clipboard_watcher.hpp"
#include "kernel/app.hpp"
#include "kernel/pass_thread.hpp"

namespace cv::app {

// When the background parts run. The program keeps the defaults; tests pass
// a pause of their own to step through the retention passes. The resume
// check follows the run time's clock.
struct ClipboardSchedule {
  std::chrono::seconds resume_check{10};
  std::chrono::seconds prune_period{3600};  // of rest after each pass
  PassPause prune_pause = pause_unless_stopped;
};

// One clipboard change, on the watcher thread: skipped while capture is
// paused or the program itself just wrote the clipboard, else read, stored
// and announced. It never fails outward; what goes wrong is logged.
void on_clipboard_changed(App& app, platform::ClipboardWatch& watch);

// One retention pass; a pass that removed entries is logged and announced.
void prune_clipboard_history(App& app);

// Starts, in this order, the watcher, the resume task on the run time (its
// first check one period after this call) and the retention thread, which
// prunes at once. Call it once, with the module's state built. The watcher and
// the thread keep no hold on the state: they stop acting once it is gone.
void start_clipboard(App& app, ClipboardSchedule schedule = {});
// Ends the retention thread and the watcher and joins both; a capture or a
// pass under way finishes first. The resume task ends with the run time.
void stop_clipboard(ClipboardState& state);

}  // namespace cv::app
