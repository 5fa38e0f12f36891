// The command bodies, by area, and the one place that registers them.
#pragma once

#include "app.hpp"
#include "commands/command_error.hpp"
#include "commands/dispatcher.hpp"
#include "cv/rt/task.hpp"

namespace cv::app {

namespace commands {

// Application
CommandResult<> app_quit(App& app);

// Clipboard: what this platform does not offer
CommandResult<> clip_accessibility_request();
rt::Task<CommandResult<>> clip_uinput_enable();
rt::Task<CommandResult<>> clip_uinput_disable();

// Ports
rt::Task<CommandResult<>> ports_stop_container(std::string id);

}  // namespace commands

// Registers every command whose body exists.
void register_commands(Dispatcher& dispatcher);

}  // namespace cv::app
