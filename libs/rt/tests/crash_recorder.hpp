// Installs a crash hook that keeps the descriptions, for as long as it lives.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "cv/rt/crash_hook.hpp"

namespace cv::rt {

class CrashRecorder {
 public:
  CrashRecorder() {
    previous_ = set_crash_hook([this](std::string_view description) {
      std::lock_guard lock(mutex_);
      descriptions_.emplace_back(description);
    });
  }
  CrashRecorder(const CrashRecorder&) = delete;
  CrashRecorder& operator=(const CrashRecorder&) = delete;
  ~CrashRecorder() { set_crash_hook(std::move(previous_)); }

  std::vector<std::string> descriptions() const {
    std::lock_guard lock(mutex_);
    return descriptions_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> descriptions_;
  CrashHook previous_;
};

}  // namespace cv::rt
