/*
 * Runs a clipboard listener on a thread of its own and calls the capture callback on each change
 * it reports. The thread publishes its progress through a SharedWatcherState, which others read
 * under its lock. ClipboardWatcher owns the thread and shares the listener with it, and so can end
 * the loop from outside by stopping the listener and then joining.
 */
#include "cv/platform/clipboard_watcher.hpp"

#include "cv/log.hpp"
#include "cv/rt/thread.hpp"

namespace cv::platform {
namespace {

constexpr std::string_view kLogTarget = "cv_platform::clipboard";

void clipboard_watcher_thread(const std::shared_ptr<ClipboardService>& clipboard, ClipboardListener* listener,
                              const CaptureCallback& capture, SharedWatcherState& state) {
  const auto unavailable = [&] { state.set({WatcherStatus::Unavailable, std::string(kCannotListen)}); };
  if (!listener) return unavailable();
  // Formats and the starting sequence number are taken once, before Running is published; each
  // capture call is given this same watch.
  ClipboardWatch watch{*clipboard, register_clipboard_formats(*clipboard), clipboard->sequence_number()};
  state.set({WatcherStatus::Running, {}});
  // Blocks for as long as the listener runs.
  listener->run([&] { capture(watch); });
  // Nothing hears of changes any more: saying Running would hide that.
  unavailable();
}

}  // namespace

std::string_view text(WatcherStatus status) {
  switch (status) {
    case WatcherStatus::Starting: return "starting";
    case WatcherStatus::Running: return "running";
    case WatcherStatus::Retrying: return "retrying";
    case WatcherStatus::Unavailable: return "unavailable";
  }
  return "unavailable";
}

WatcherState SharedWatcherState::get() const {
  // Returns a copy made under the lock, so status and text come from the same set().
  std::lock_guard lock(mutex_);
  return state_;
}

void SharedWatcherState::set(WatcherState state) {
  std::lock_guard lock(mutex_);
  state_ = std::move(state);
}

ClipboardWatcher& ClipboardWatcher::operator=(ClipboardWatcher&& other) noexcept {
  if (this != &other) {
    // The old thread is ended before its members are overwritten; afterwards nothing would be left
    // to stop it with.
    stop();
    backend_ = other.backend_;
    state_ = std::move(other.state_);
    listener_ = std::move(other.listener_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

// The order matters: the join waits for run() to return, which the listener's stop is there to
// bring about. A moved-from or already stopped watcher has no listener, and that step is skipped.
void ClipboardWatcher::stop() {
  if (listener_) listener_->stop();
  if (thread_.joinable()) (void)thread_.join();
  listener_.reset();
}

ClipboardWatcher start_clipboard_watcher(std::shared_ptr<ClipboardService> clipboard, CaptureCallback capture,
                                         std::shared_ptr<SharedWatcherState> state) {
  ClipboardWatcher watcher;
  watcher.backend_ = clipboard->backend();
  watcher.state_ = state;
  // Made here, so that a stop can reach it however early it comes.
  watcher.listener_ = clipboard->listen();
  auto thread = rt::spawn_named_thread("cv-clipboard",
                                       [clipboard, listener = watcher.listener_, capture = std::move(capture), state] {
                                         clipboard_watcher_thread(clipboard, listener.get(), capture, *state);
                                       });
  if (!thread) log::error(kLogTarget, "clipboard watcher thread", {{"error", thread.error().message()}});
  else watcher.thread_ = std::move(*thread);
  return watcher;
}

}  // namespace cv::platform
