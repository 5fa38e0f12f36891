// The script every page gets before its own scripts run.
#pragma once

#include <string>
#include <string_view>

namespace cv::shell::gtk {

// Name of the WebKit script message handler the page script talks to.
inline constexpr const char* message_handler = "cv";

// The page script's place for the mark its messages start with, which the view fills with a JS
// string literal of its own (web_views: only the main frame's page script knows it).
inline constexpr std::string_view sender_marker = "__SENDER__";

std::string page_script(std::string_view label, bool open_links_externally);

}  // namespace cv::shell::gtk
