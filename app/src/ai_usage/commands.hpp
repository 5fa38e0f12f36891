// The AI-usage module's command bodies; AiUsageModule registers them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cv/records/ai_usage.hpp"
#include "cv/rt/task.hpp"
#include "dispatch/command_error.hpp"
#include "dispatch/dispatcher.hpp"
#include "kernel/app.hpp"

namespace cv::app {

struct AiUsageState;

namespace commands {

// Takes the state itself, so it has no "not ready" case; the other four take the App and look the
// state up.
CommandResult<records::AiUsageView> ai_usage_get(AiUsageState& ai);
CommandResult<records::AiUsageView> ai_usage_refresh(App& app);
CommandResult<> ai_set_tray(App& app, bool enabled);
// No choice is a value too: it is stored and resolved like any other.
CommandResult<> ai_set_ring(App& app, std::optional<records::RingChoice> choice);
CommandResult<> ai_set_claude_keychain(App& app, bool on);

}  // namespace commands

}  // namespace cv::app
