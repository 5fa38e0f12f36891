/*
 * Keeps the latest remembered foreground window, replacing the earlier one at each call.
 */
#include "cv/platform/focus.hpp"

namespace cv::platform {

void FocusMemory::remember_foreground_window() { remembered_.exchange(desktop_.foreground_window()); }

WindowHandle FocusMemory::remembered_window() const { return remembered_.load(); }

}  // namespace cv::platform
