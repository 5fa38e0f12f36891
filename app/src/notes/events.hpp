// The events the notes module sends its pages: each name with what it carries.
#pragma once

#include "dispatch/catalogue.hpp"

namespace cv::app::events {

inline constexpr Event<void> notes_changed{"notes://changed"};
// Pictures of notes arrived from another device.
inline constexpr Event<void> notes_pictures{"notes://pictures"};

}  // namespace cv::app::events
