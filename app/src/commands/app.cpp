#include "commands/commands.hpp"

namespace cv::app::commands {

CommandResult<> app_quit(App& app) {
  // The answer goes out before the loop ends: exit only asks the loop to stop.
  app.shell().exit(0);
  return {};
}

}  // namespace cv::app::commands
