// The runtimes module's command bodies; RuntimesModule registers them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cv/records/runtimes.hpp"
#include "cv/rt/task.hpp"
#include "dispatch/command_error.hpp"
#include "dispatch/dispatcher.hpp"
#include "kernel/app.hpp"

namespace cv::app {

// Declares the commands in two kinds. Those that take the App look the runtimes state up
// themselves and answer an internal error without it, apart from the folder picker, which needs
// only the shell; the two cancels and the job query are handed the state. A forward declaration is
// enough, since the state appears here only by reference.
struct RuntimesModuleState;

namespace commands {

CommandResult<std::vector<records::Runtime>> runtimes_scan(App& app, bool force);
CommandResult<records::VersionsList> runtimes_available(App& app, std::string lang);
// Stops the language's listings under way (an install picker closed while it waited).
CommandResult<> runtimes_available_cancel(RuntimesModuleState& state, std::string lang);
CommandResult<std::vector<records::VersionChange>> runtimes_updates(App& app);
// Returns once the job has started or been refused; progress and outcome come through runtimes_job
// and its event.
CommandResult<> runtimes_run(App& app, std::string lang, std::string action, std::string version);
CommandResult<> runtimes_upgrade(App& app, std::string lang, std::string from, std::string to);
CommandResult<> runtimes_cancel(RuntimesModuleState& state);
CommandResult<std::optional<records::RuntimeJob>> runtimes_job(RuntimesModuleState& state);
CommandResult<records::ShellFix> runtimes_shell_fix(App& app, std::string lang);
CommandResult<records::ShellApplied> runtimes_shell_apply(App& app, std::string lang);
// Removes only the given language's folders; other languages keep theirs.
CommandResult<bool> runtimes_shell_undo(App& app, std::string lang);
CommandResult<records::AutoApply> runtimes_auto_apply(App& app);
CommandResult<records::ShellApplied> runtimes_set_auto_apply(App& app, bool on);
CommandResult<std::optional<std::string>> runtimes_pick_folder(App& app);
CommandResult<records::ProjectPin> runtimes_project_get(App& app, std::string dir, std::string lang);
CommandResult<std::string> runtimes_project_set(App& app, std::string dir, std::string lang, std::string version);

}  // namespace commands

}  // namespace cv::app
