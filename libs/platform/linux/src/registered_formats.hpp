// The formats registered by name, numbered from 0xC000 as Windows numbers
// them, for the backends whose desktop names its targets itself.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "cv/platform/clipboard.hpp"

namespace cv::platform::linux_desktop {

class RegisteredFormats {
 public:
  static constexpr ClipFormat kFirst = 0xc000;

  // The same name gives the same id; 0 for the empty name.
  ClipFormat add(std::string_view name) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < names_.size(); ++i)
      if (names_[i] == name) return kFirst + static_cast<ClipFormat>(i);
    if (name.empty()) return 0;
    names_.emplace_back(name);
    return kFirst + static_cast<ClipFormat>(names_.size() - 1);
  }

  // Empty for an id that was not handed out.
  std::string name(ClipFormat format) {
    std::lock_guard lock(mutex_);
    if (format < kFirst || format - kFirst >= names_.size()) return {};
    return names_[format - kFirst];
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> names_;
};

}  // namespace cv::platform::linux_desktop
