// The program's own command bodies (information, language, autostart, onboarding),
// and register_commands, which registers every module's bodies (each module's commands.hpp).
#pragma once

#include <string>

#include "cv/records/app.hpp"
#include "dispatch/command_error.hpp"
#include "dispatch/dispatcher.hpp"
#include "kernel/app.hpp"

namespace cv::app {

namespace commands {

CommandResult<records::AppInfo> app_info(App& app, AppState& state);
CommandResult<records::LanguageInfo> app_get_language(AppState& state);
CommandResult<records::LanguageInfo> app_set_language(App& app, AppState& state, records::LangPref language);
CommandResult<bool> app_autostart_get(App& app);
CommandResult<bool> app_autostart_set(App& app, bool enabled);
CommandResult<records::OnboardingInfo> app_onboarding(AppState& state);
// Where start-up leaves what it did with a damaged database, for the page to tell.
inline constexpr std::string_view kDatabaseRecoveredKey = "app.database_recovered";
// What a start that found the database damaged did, once; then none.
CommandResult<std::optional<records::DatabaseRecovered>> app_database_recovered(AppState& state);
CommandResult<> app_onboarding_finish(AppState& state);
CommandResult<> app_show(App& app, std::string target);
CommandResult<> app_quit(App& app);

}  // namespace commands

void register_app_commands(Dispatcher& dispatcher);

// Registers every command whose body exists.
void register_commands(Dispatcher& dispatcher);

}  // namespace cv::app
