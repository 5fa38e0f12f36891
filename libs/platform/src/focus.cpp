#include "cv/platform/focus.hpp"

#include <atomic>
#include <mutex>

namespace cv::platform {

namespace {
std::mutex source_mutex;
std::shared_ptr<ForegroundWindowSource> source;
// Written on the UI thread when the popup opens, read by a paste task.
std::atomic<WindowHandle> remembered{0};
}  // namespace

void set_foreground_window_source(std::shared_ptr<ForegroundWindowSource> s) {
  std::lock_guard lock(source_mutex);
  source = std::move(s);
}

void remember_foreground_window() {
  std::shared_ptr<ForegroundWindowSource> s;
  {
    std::lock_guard lock(source_mutex);
    s = source;
  }
  remembered.exchange(s ? s->foreground_window() : 0);
}

WindowHandle remembered_window() { return remembered.load(); }

}  // namespace cv::platform
