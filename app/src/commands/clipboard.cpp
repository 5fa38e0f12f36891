/*
 * Answers three clipboard commands with a fixed unsupported error and touches no state. The
 * accessibility body is a plain function; the two uinput bodies are coroutines, so the dispatcher
 * accepts them only where the catalogue marks them Async.
 */
#include "commands/commands.hpp"

namespace cv::app {

namespace commands {

CommandResult<> clip_accessibility_request() { return fail_with(ErrorCode::unsupported, "only needed on macOS"); }

rt::Task<CommandResult<>> clip_uinput_enable() { co_return fail_with(ErrorCode::unsupported, "only available on Linux"); }

rt::Task<CommandResult<>> clip_uinput_disable() { co_return fail_with(ErrorCode::unsupported, "only available on Linux"); }

}  // namespace commands

void register_clipboard_commands(Dispatcher& d) {
  d.add("clip_accessibility_request", &commands::clip_accessibility_request);
  d.add("clip_uinput_enable", &commands::clip_uinput_enable);
  d.add("clip_uinput_disable", &commands::clip_uinput_disable);
}

}  // namespace cv::app
