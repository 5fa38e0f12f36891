// The clipboard service of a Wayland session whose compositor offers the
// data-control protocol (KWin does): every selection the seat gets, whichever
// window has the focus, heard of and read natively (the blocks as on X11,
// from the offer's MIME types, `wayland_offer.hpp`). Writes and the paste
// keys' selection are the X11 service's, since the program's windows are X
// clients and the compositor bridges their copies: a copy of the program's
// own, which comes back bridged, is told by the target the X11 service adds
// to every offer. Wayland does not say which program copied.
//
// One connection to the compositor, dispatched by the listener on the
// watcher's thread; reads from other threads only send requests on it. The
// compositor going away ends the listener, nothing else.
#pragma once

#include <memory>

#include "cv/platform/clipboard.hpp"

namespace cv::platform::linux_desktop {

// Null when there is no Wayland display, or its compositor offers no
// data-control manager or no seat. `writer` is the X11 service.
std::shared_ptr<ClipboardService> open_wayland_clipboard(std::shared_ptr<ClipboardService> writer);

}  // namespace cv::platform::linux_desktop
