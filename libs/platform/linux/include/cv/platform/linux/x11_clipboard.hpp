// The clipboard service on X11: the CLIPBOARD selection over XCB
// connections of our own. One connection reads (one open at a time), one
// hears of owner changes through XFixes, and one serves what the program
// writes from a thread of its own ("cv-clip-serve"), so that the watcher can
// read the program's own offer without waiting on itself.
//
// Blocks are the desktop's targets translated: the text block from the
// first offered of UTF8_STRING, text/plain;charset=utf-8, text/plain,
// STRING (Latin-1) and TEXT, the file list from a file manager's copy or a
// URI list, the bitmap from image/bmp, the registered "PNG" from image/png,
// and any other registered name from the target of that name. A password
// manager's hint "secret" counts as the monitor exclusion. Text for the
// paste keys is offered on PRIMARY as well. Transfers may be incremental
// (INCR) both ways; a read stops at its cap, and an owner silent for 250 ms
// answers nothing.
#pragma once

#include <memory>

#include "cv/platform/clipboard.hpp"

namespace cv::platform::linux_desktop {

// Null when no display can be reached or XFixes is missing.
std::shared_ptr<ClipboardService> open_x11_clipboard();

}  // namespace cv::platform::linux_desktop
