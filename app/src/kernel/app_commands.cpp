/*
 * Answers the commands that concern the program as a whole: facts about it, language, start at
 * log-in, onboarding, the notice of a recovered database, showing a window and quitting.
 * register_app_commands ties each body to the name it is called by. Bodies that read or write
 * settings lock the state's database connection first and turn core errors into command errors.
 * What belongs to other modules, such as the hotkeys and the windows, is reached through the app's
 * links.
 */
#include "config/release.hpp"
#include "cv/core/db.hpp"
#include "cv/core/settings.hpp"
#include "cv/log.hpp"
#include "cv/utf8.hpp"
#include "dispatch/send_event.hpp"
#include "kernel/commands.hpp"
#include "kernel/events.hpp"
#include "kernel/language.hpp"
#include "kernel/links.hpp"
#include "kernel/state.hpp"
#include "tray/tray.hpp"

namespace cv::app {

namespace {

constexpr std::string_view kTarget = "corvantis_lib::commands::app";

// A missing service becomes an error here, so a caller that has checked the result can use the
// pointer without a null test.
cv::expected<shell::Autostart*, CommandError> autostart_service(App& app) {
  shell::Autostart* service = app.shell().autostart();
  if (!service)
    return cv::unexpected(
        command_error(ErrorCode::autostart, "start at log-in is not available", "autostart_unavailable"));
  return service;
}

// A failure of the start-at-log-in entry is worded for the page, whatever stood in the way (its
// file, the system, a program path a desktop entry cannot carry); the detail goes to the log.
CommandError autostart_error(const shell::Error& e) {
  return command_error(ErrorCode::autostart, e.text(), "autostart_failed");
}

}  // namespace

namespace commands {

CommandResult<records::AppInfo> app_info(App& app, AppState& state) {
  records::AppInfo info;
  info.version = std::string(release::version());
  info.os = state.session.os;
  info.wayland = state.session.wayland;
  info.desktop = state.session.desktop;
  // The hotkeys belong to another module's state, so they are asked for through the links and not
  // read from AppState.
  records::HotkeysView hotkeys = app.links().hotkeys_in_force();
  info.hotkey_strategy = hotkeys.strategy;
  info.hotkeys = std::move(hotkeys.config);
  info.device_id = state.device_id;
  // Meant for display: bytes that are not valid UTF-8 are replaced, so the text can differ from
  // the real path.
  info.data_dir = utf8::replace_invalid(state.data_dir.string());
  // A tray host settles the matter on any desktop. Only without one does the desktop count: GNOME
  // answers GnomeExtensionOff, the others Missing.
  if (state.platform->desktop_facts().tray_host()) info.tray = records::TrayPresence::Shown;
  else if (platform::desktop_is(state.session, "gnome")) info.tray = records::TrayPresence::GnomeExtensionOff;
  else info.tray = records::TrayPresence::Missing;
  return info;
}

CommandResult<records::LanguageInfo> app_get_language(AppState& state) {
  // The answer carries both the preference and the language it resolves to, as a preference may
  // leave the choice to the language sources.
  const records::LangPref pref = state.language_pref.get();
  return records::LanguageInfo{pref, resolve_language(pref, state.language_sources)};
}

CommandResult<records::LanguageInfo> app_set_language(App& app, AppState& state, records::LangPref language) {
  {
    // The guard lives only to the end of this block, so the event and the tray rebuild below run
    // without holding the database.
    auto guard = core::lock_connection(state.db);
    if (!guard) return cv::unexpected(core_error_to_ipc(guard.error()));
    if (auto stored = core::set_setting(guard->connection(), "ui.language", language); !stored)
      return cv::unexpected(core_error_to_ipc(stored.error()));
  }
  // Changed only after the setting is stored: a failed write has already returned, with the state,
  // the pages and the tray as they were.
  state.language_pref.with([&](auto& pref) { pref = language; });
  const records::LangPref value = state.language_pref.get();
  // Built once and used for both the event and the answer, so the two agree. A failed send does
  // not fail the command, as the language is already stored and in force.
  const records::LanguageInfo info{value, resolve_language(value, state.language_sources)};
  (void)send(app.shell(), events::ui_language, info);
  // Comes after the preference has changed, so that the menu is not rebuilt while the old language
  // is still in the state.
  rebuild_tray_menu(app);
  return info;
}

CommandResult<bool> app_autostart_get(App& app) {
  auto service = autostart_service(app);
  if (!service) return cv::unexpected(service.error());
  auto enabled = (*service)->is_enabled();
  if (!enabled) return cv::unexpected(autostart_error(enabled.error()));
  return *enabled;
}

CommandResult<bool> app_autostart_set(App& app, bool enabled) {
  auto service = autostart_service(app);
  if (!service) return cv::unexpected(service.error());
  auto changed = enabled ? (*service)->enable() : (*service)->disable();
  if (!changed) return cv::unexpected(autostart_error(changed.error()));
  log::info(kTarget, "autostart", {{"enabled", enabled}});
  // The state read back, not the one asked for.
  auto now = (*service)->is_enabled();
  // An error here concerns only the reading back; the change itself has already succeeded and been
  // logged.
  if (!now) return cv::unexpected(autostart_error(now.error()));
  return *now;
}

CommandResult<records::OnboardingInfo> app_onboarding(AppState& state) {
  auto guard = core::lock_connection(state.db);
  if (!guard) return cv::unexpected(core_error_to_ipc(guard.error()));
  auto done = core::get_setting<bool>(guard->connection(), "onboarding.done");
  if (!done) return cv::unexpected(core_error_to_ipc(done.error()));
  // A setting that was never stored counts as not done, so a new database starts with the
  // onboarding open.
  return records::OnboardingInfo{done->value_or(false), false};
}

CommandResult<std::optional<records::DatabaseRecovered>> app_database_recovered(AppState& state) {
  // Held until the function returns, so reading and deleting the notice are one step for other
  // users of the connection, and two pages asking at once cannot both get it. If the delete fails,
  // the caller gets the error and the notice stays stored for the next request.
  auto guard = core::lock_connection(state.db);
  if (!guard) return cv::unexpected(core_error_to_ipc(guard.error()));
  auto told = core::get_setting<records::DatabaseRecovered>(guard->connection(), kDatabaseRecoveredKey);
  if (!told) return cv::unexpected(core_error_to_ipc(told.error()));
  // Told once: the page that asked shows it until the user closes it.
  if (*told)
    if (auto gone = core::delete_setting(guard->connection(), kDatabaseRecoveredKey); !gone)
      return cv::unexpected(core_error_to_ipc(core::CoreError(core::CoreError::Db{gone.error()})));
  // Empty when there is no notice, which is an ordinary answer and not an error.
  return std::move(*told);
}

CommandResult<> app_onboarding_finish(AppState& state) {
  auto guard = core::lock_connection(state.db);
  if (!guard) return cv::unexpected(core_error_to_ipc(guard.error()));
  // Writes the key that app_onboarding reads. Finishing twice stores the same value again and does
  // no harm.
  if (auto stored = core::set_setting(guard->connection(), "onboarding.done", true); !stored)
    return cv::unexpected(core_error_to_ipc(stored.error()));
  return {};
}

CommandResult<> app_show(App& app, std::string target) {
  auto parsed = parse_target(target);
  // An unknown word is refused before any window is touched, and the error repeats the word as it
  // was given.
  if (!parsed) return fail_with(ErrorCode::invalid, "unknown target " + target);
  app.links().show_window(*parsed, wall_time_ms(app));
  return {};
}

CommandResult<> app_quit(App& app) {
  // The answer goes out before the loop ends: exit only asks the loop to stop.
  app.shell().exit(0);
  return {};
}

}  // namespace commands

// The strings are what callers use, so a body can be renamed freely but a changed string breaks
// its callers. Bodies take the app, the shared state or both first, and the command's own
// arguments after them.
void register_app_commands(Dispatcher& d) {
  d.add("app_info", &commands::app_info);
  d.add("app_quit", &commands::app_quit);
  d.add("app_show", &commands::app_show);
  d.add("app_get_language", &commands::app_get_language);
  d.add("app_set_language", &commands::app_set_language);
  d.add("app_autostart_get", &commands::app_autostart_get);
  d.add("app_autostart_set", &commands::app_autostart_set);
  d.add("app_onboarding", &commands::app_onboarding);
  d.add("app_onboarding_finish", &commands::app_onboarding_finish);
  d.add("app_database_recovered", &commands::app_database_recovered);
}

}  // namespace cv::app
