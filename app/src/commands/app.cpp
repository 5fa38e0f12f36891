#include "commands/commands.hpp"

namespace cv::app {

namespace commands {

CommandResult<> app_quit(App& app) {
  // The answer goes out before the loop ends: exit only asks the loop to stop.
  app.shell().exit(0);
  return {};
}

}  // namespace commands

void register_app_commands(Dispatcher& d) { d.add("app_quit", &commands::app_quit); }

}  // namespace cv::app
