#include "commands/commands.hpp"

namespace cv::app::commands {

CommandResult<> clip_accessibility_request() { return fail_with("unsupported", "only needed on macOS"); }

rt::Task<CommandResult<>> clip_uinput_enable() { co_return fail_with("unsupported", "only available on Linux"); }

rt::Task<CommandResult<>> clip_uinput_disable() { co_return fail_with("unsupported", "only available on Linux"); }

}  // namespace cv::app::commands
