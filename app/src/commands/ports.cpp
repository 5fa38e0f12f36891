#include "commands/commands.hpp"

namespace cv::app::commands {

rt::Task<CommandResult<>> ports_stop_container(std::string id) {
  co_return fail_with("unsupported", "cannot stop container " + id + " on this platform");
}

}  // namespace cv::app::commands
