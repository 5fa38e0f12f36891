#include "cv/platform/clipboard_watcher.hpp"

#include "cv/log.hpp"
#include "cv/rt/thread.hpp"

namespace cv::platform {
namespace {

constexpr std::string_view kLogTarget = "cv_platform::clipboard";

void clipboard_watcher_thread(const std::shared_ptr<ClipboardService>& clipboard, const CaptureCallback& capture,
                              SharedWatcherState& state) {
  const auto unavailable = [&] { state.set({WatcherStatus::Unavailable, std::string(kCannotListen)}); };
  const auto listener = clipboard->listen();
  if (!listener) return unavailable();
  ClipboardWatch watch{*clipboard, register_clipboard_formats(*clipboard), clipboard->sequence_number()};
  state.set({WatcherStatus::Running, {}});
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
  std::lock_guard lock(mutex_);
  return state_;
}

void SharedWatcherState::set(WatcherState state) {
  std::lock_guard lock(mutex_);
  state_ = std::move(state);
}

std::string_view start_clipboard_watcher(std::shared_ptr<ClipboardService> clipboard, CaptureCallback capture,
                                         std::shared_ptr<SharedWatcherState> state) {
  const std::string_view backend = clipboard->backend();
  auto thread = rt::spawn_named_thread("cv-clipboard", [clipboard, capture = std::move(capture), state] {
    clipboard_watcher_thread(clipboard, capture, *state);
  });
  if (!thread) log::error(kLogTarget, "clipboard watcher thread", {{"error", thread.error().message()}});
  // Not joined: the watcher runs for the life of the process.
  return backend;
}

}  // namespace cv::platform
