// The desktop backend: GTK3 main loop as the UI thread, WebKitGTK 4.1 views, AppIndicator tray
// icons, keybinder shortcuts, on X11.
#pragma once

#include "cv/shell/shell.hpp"

namespace cv::shell::gtk {

// Builds the shell for this process. With single instance assembled and another instance of
// the same user running, the arguments go to it and the answer is HandedOver: the caller ends.
// Initialises GTK on the calling thread, which becomes the UI thread. Make it the process's main
// thread: WebKit ties its main run loop to it and tears that down when the thread ends, which can
// deadlock against WebKit's IPC threads; the main thread never gets that far before the process ends.
Result<Launch> build(ShellOptions options);

}  // namespace cv::shell::gtk
