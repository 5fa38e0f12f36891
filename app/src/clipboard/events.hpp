// The events the clipboard module sends its pages: each name with what it carries.
#pragma once

#include "dispatch/catalogue.hpp"

namespace cv::app::events {

inline constexpr Event<void> clipboard_changed{"clipboard://changed"};

}  // namespace cv::app::events
