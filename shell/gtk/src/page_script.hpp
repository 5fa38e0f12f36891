// The script every page gets before its own scripts run.
#pragma once

#include <string>
#include <string_view>

namespace cv::shell::gtk {

// Name of the WebKit script message handler the page script talks to.
inline constexpr const char* message_handler = "cv";

std::string page_script(std::string_view label, bool open_links_externally);

}  // namespace cv::shell::gtk
