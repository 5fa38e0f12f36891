// The windows module's command bodies, the pages' focus reports; WindowsModule registers them.
#pragma once

#include "cv/records/windows.hpp"
#include "dispatch/command_error.hpp"

namespace cv::app {

struct WindowsState;

namespace commands {

CommandResult<> diag_focus_report(WindowsState& state, records::FocusReport report);
CommandResult<records::FocusStats> diag_focus_stats(WindowsState& state);

}  // namespace commands

}  // namespace cv::app
