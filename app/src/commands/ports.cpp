/*
 * Refuses to stop a container: the task puts the given id into its unsupported error and calls
 * nothing else.
 */
#include "commands/commands.hpp"

namespace cv::app {

namespace commands {

rt::Task<CommandResult<>> ports_stop_container(std::string id) {
  co_return fail_with(ErrorCode::unsupported, "cannot stop container " + id + " on this platform");
}

}  // namespace commands

void register_ports_commands(Dispatcher& d) { d.add("ports_stop_container", &commands::ports_stop_container); }

}  // namespace cv::app
