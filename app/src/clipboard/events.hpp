// The events the clipboard module sends its pages: each name with what it carries.
#pragma once

#include "dispatch/catalogue.hpp"

namespace cv::app::events {

inline constexpr Event<void> clipboard_changed{"clipboard://changed"};
// A copy could not be kept because the disk is full; sent once until a copy is kept again.
inline constexpr Event<void> clipboard_disk_full{"clipboard://disk_full"};

}  // namespace cv::app::events
