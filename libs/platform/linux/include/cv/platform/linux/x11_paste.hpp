// Paste-back on X11 over an XCB connection of our own: a window exists while
// the server knows it, a raise is a _NET_ACTIVE_WINDOW request to the window
// manager (as a pager sends it, which focus-stealing prevention lets
// through), the foreground is the root's _NET_ACTIVE_WINDOW, held modifiers
// come from the core keyboard state, and keys are XTest events. A terminal
// is told by its window's WM_CLASS.
#pragma once

#include <memory>
#include <string_view>

#include "cv/platform/paste.hpp"

namespace cv::platform::linux_desktop {

// Null when no display can be reached. Without XTest every send takes none.
std::unique_ptr<PasteService> open_x11_paste();

// Whether a WM_CLASS value (the instance's name and the class's, each ended by
// a NUL; outside input) names a terminal.
bool is_terminal_class(std::string_view wm_class);

}  // namespace cv::platform::linux_desktop
