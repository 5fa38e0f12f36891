// The events the windows module sends its pages: each name with what it carries.
#pragma once

#include <string>

#include "cv/records/windows.hpp"
#include "cv/shell/wire/page_message.hpp"
#include "dispatch/catalogue.hpp"

namespace cv::app::events {

// To one window only.
inline constexpr Event<records::WindowShown> window_shown{"window://shown"};
// The tab a hotkey asks for while its window is already in front.
inline constexpr Event<std::string> window_toggle_tab{"window://toggle-tab"};
// Sent by the shell itself, never from here; listed so that the pages know it.
inline constexpr Event<void> window_paste_picture{shell::wire::paste_picture_event};
inline constexpr Event<void> window_active{shell::wire::window_active_event};

}  // namespace cv::app::events
