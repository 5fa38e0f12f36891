// The script every page gets before its own scripts run.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cv::shell::gtk {

// Name of the WebKit script message handler the page script talks to.
inline constexpr const char* message_handler = "cv";

// The page script's place for the mark its messages start with, which the view fills with a JS
// string literal of its own (web_views: only the main frame's page script knows it).
inline constexpr std::string_view sender_marker = "__SENDER__";

// The longest message the page script posts in one; a longer one goes in parts of at most this
// many characters, after the mark: "+" (more follow) or "=" (the last), the message's number
// among the page's long ones, ":", then the part.
inline constexpr std::size_t part_length = 1024 * 1024;

std::string page_script(std::string_view label, bool open_links_externally);

}  // namespace cv::shell::gtk
