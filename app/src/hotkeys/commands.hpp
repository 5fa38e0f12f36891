// The hotkeys module's command bodies; HotkeysModule registers them.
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

struct HotkeysState;

namespace commands {

CommandResult<records::HotkeysView> hotkeys_get(HotkeysState& state);
CommandResult<records::HotkeyConfig> hotkeys_set(App& app, HotkeysState& state, std::string target, std::string accel);
CommandResult<records::HotkeyConfig> hotkeys_reset(App& app, HotkeysState& state);
CommandResult<records::HotkeyCheck> hotkeys_check(App& app, std::string target, std::string accel);
CommandResult<> hotkeys_suspend(App& app);
CommandResult<> hotkeys_resume(App& app);

}  // namespace commands

// The one way the hotkey commands make a configuration current: registered,
// stored, then the state's; after a failure the previous one is registered
// again and stays in force.
CommandResult<records::HotkeyConfig> apply_hotkeys(App& app, HotkeysState& state, const records::HotkeyConfig& next);

}  // namespace cv::app
