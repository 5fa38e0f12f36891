/*
 * Turns storage failures into internal command errors and encodes command errors as JSON.
 */
#include "commands/command_error.hpp"

namespace cv::app {

CommandError core_error_to_ipc(const core::CoreError& e) { return command_error(ErrorCode::internal, e.text()); }

json::Text command_error_to_rejection(const CommandError& e) { return json::to_json_text(e); }

}  // namespace cv::app
