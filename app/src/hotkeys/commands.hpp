// The hotkeys module's command bodies, and the registration of those that exist.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cv/records/hotkeys.hpp"
#include "cv/rt/task.hpp"
#include "dispatch/command_error.hpp"
#include "dispatch/dispatcher.hpp"
#include "kernel/app.hpp"

namespace cv::app {

namespace commands {

CommandResult<records::HotkeysView> hotkeys_get(AppState& state);
CommandResult<records::HotkeyConfig> hotkeys_set(App& app, AppState& state, std::string target, std::string accel);
CommandResult<records::HotkeyConfig> hotkeys_reset(App& app, AppState& state);
CommandResult<records::HotkeyCheck> hotkeys_check(App& app, std::string target, std::string accel);
CommandResult<> hotkeys_suspend(App& app);
CommandResult<> hotkeys_resume(App& app);

}  // namespace commands

// The one way the hotkey commands make a configuration current: registered,
// stored, then the state's; after a failure the previous one is registered
// again and stays in force.
CommandResult<records::HotkeyConfig> apply_hotkeys(App& app, AppState& state, const records::HotkeyConfig& next);

void register_hotkeys_commands(Dispatcher& dispatcher);

}  // namespace cv::app
