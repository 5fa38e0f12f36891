// The watcher: a thread of its own ("cv-clipboard") that hears of every
// clipboard change and runs the capture on it, and the status it shares
// with the rest of the program.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "cv/platform/clipboard.hpp"
#include "cv/platform/clipboard_reader.hpp"
#include "cv/rt/thread.hpp"

namespace cv::platform {

enum class WatcherStatus {
  Starting,     // until the thread has set up, and for ever when it cannot start
  Running,      // the listener is in place
  Retrying,     // reported with its detail; nothing enters it yet
  Unavailable,  // cannot listen, with a detail
};

// The word the status reports: "starting", "running", "retrying", "unavailable".
std::string_view text(WatcherStatus status);

inline constexpr std::string_view kCannotListen = "could not listen to the clipboard";

struct WatcherState {
  WatcherStatus status = WatcherStatus::Starting;
  std::string detail;  // for Retrying and Unavailable
  friend bool operator==(const WatcherState&, const WatcherState&) = default;
};

// Written by the watcher thread, read as a copy by the status.
class SharedWatcherState {
 public:
  WatcherState get() const;
  void set(WatcherState state);

 private:
  mutable std::mutex mutex_;
  WatcherState state_;
};

// What the capture is handed on each change: the clipboard, its registered
// formats and the sequence number it saw last, which the capture owns and
// moves on. It starts at the number of the moment the watcher set up, so
// what is already on the clipboard then is never taken for a change.
struct ClipboardWatch {
  ClipboardService& clipboard;
  ClipFormats formats;
  std::uint32_t last_sequence = 0;
};
using CaptureCallback = std::function<void(ClipboardWatch&)>;

// The running watcher: its backend's name, the status it shares and the thread "cv-clipboard",
// which it owns. Stopping (or destroying) it ends the listener and joins the thread; a capture
// under way finishes first.
class [[nodiscard]] ClipboardWatcher {
 public:
  ClipboardWatcher() = default;
  ClipboardWatcher(ClipboardWatcher&&) noexcept = default;
  ClipboardWatcher& operator=(ClipboardWatcher&& other) noexcept;
  ~ClipboardWatcher() { stop(); }

  std::string_view backend() const { return backend_; }
  const std::shared_ptr<SharedWatcherState>& state() const { return state_; }
  void stop();

 private:
  friend ClipboardWatcher start_clipboard_watcher(std::shared_ptr<ClipboardService>, CaptureCallback,
                                                  std::shared_ptr<SharedWatcherState>);

  std::string_view backend_;
  std::shared_ptr<SharedWatcherState> state_;
  std::shared_ptr<ClipboardListener> listener_;
  rt::Thread thread_;
};

// Starts the thread "cv-clipboard" without waiting for it; the watcher carries the backend's
// name also when the thread cannot start (then logged, and the state stays Starting). The
// thread keeps the service alive. When the listener cannot be set up, or its notifications
// end, the state becomes Unavailable with kCannotListen.
ClipboardWatcher start_clipboard_watcher(std::shared_ptr<ClipboardService> clipboard, CaptureCallback capture,
                                         std::shared_ptr<SharedWatcherState> state);

}  // namespace cv::platform
