// The command bodies, by area. Each area registers its own bodies from its
// own file; register_commands calls them all.
#pragma once

#include "app.hpp"
#include "commands/command_error.hpp"
#include "commands/dispatcher.hpp"
#include "cv/rt/task.hpp"

namespace cv::app {

namespace commands {

// Application (commands/app.cpp)
CommandResult<> app_quit(App& app);

// Clipboard: what this platform does not offer (commands/clipboard.cpp)
CommandResult<> clip_accessibility_request();
rt::Task<CommandResult<>> clip_uinput_enable();
rt::Task<CommandResult<>> clip_uinput_disable();

// Ports (commands/ports.cpp)
rt::Task<CommandResult<>> ports_stop_container(std::string id);

}  // namespace commands

// One per area, each in the area's own file: registers the area's bodies
// that exist.
void register_app_commands(Dispatcher& dispatcher);
void register_clipboard_commands(Dispatcher& dispatcher);
void register_ports_commands(Dispatcher& dispatcher);

// Registers every command whose body exists.
void register_commands(Dispatcher& dispatcher);

}  // namespace cv::app
