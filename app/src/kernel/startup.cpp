#include "kernel/startup.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include "ai_usage/ai_usage.hpp"
#include "clipboard/clipboard_state.hpp"
#include "cv/clipboard/schema.hpp"
#include "cv/core/ids.hpp"
#include "cv/core/recovery.hpp"
#include "cv/core/settings.hpp"
#include "cv/file_io.hpp"
#include "cv/log.hpp"
#include "cv/notes/schema.hpp"
#include "hotkeys/hotkeys.hpp"
#include "kernel/commands.hpp"
#include "kernel/links.hpp"
#include "kernel/logging.hpp"
#include "kernel/program.hpp"
#include "kernel/state.hpp"
#include "sysmon/sysmon.hpp"
#include "tray/tray.hpp"
#include "updater/updater.hpp"
#include "windows/windows.hpp"

namespace cv::app {

namespace {

constexpr std::string_view kTarget = "corvantis_lib";

// Notes, clipboard history and keys live here: nobody else may look in, and a link in its place
// is not followed (its target is no folder of ours to fill or to close).
cv::expected<void, std::string> create_data_dir(const std::filesystem::path& dir) {
  if (auto ec = make_private_dir(dir)) return cv::unexpected(private_dir_failure("the data folder", dir, ec));
  return {};
}

// An unreadable "ui.language" must not make the program unstartable: it is
// logged, the language follows the system, and the stored value stays as it is.
records::LangPref read_language(core::Connection& c) {
  auto stored = core::get_setting<records::LangPref>(c, "ui.language");
  if (!stored) {
    log::warn(kTarget, "ignored unreadable setting", {{"key", "ui.language"}, {"error", stored.error().text()}});
    return records::LangPref::Auto;
  }
  return stored->value_or(records::LangPref::Auto);
}

// "YYYYMMDD-HHMMSS" in UTC, for the name of a damaged database moved aside.
std::string damage_stamp(std::int64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(std::max<std::int64_t>(ms, 0) / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &utc);
  return text;
}

// The database; a file SQLite calls damaged is moved aside and a new one gets what still reads
// of it: when the settings or the notes are damaged, the notes, then the pinned clipboard entries
// (the settings, sync's record of what it has among them, start afresh); when only the clipboard
// history is, the settings and notes, then its pinned entries, then the others. The history is
// read whole at every start too: retention keeps it at 1,000 unpinned entries, where that costs a
// few milliseconds, and damage found later would only fail its captures and lists one by one.
// The page tells the user once.
cv::expected<core::Database, std::string> open_database(const std::filesystem::path& path, std::int64_t now) {
  static constexpr std::string_view settings_and_notes[] = {"settings", "notes"};
  static const core::SalvagedTable from_damaged_notes[] = {{"notes"}, {"clip_entries", "pinned = 1"}};
  static constexpr std::string_view history[] = {"clip_entries", "clip_fts_data", "clip_fts_idx", "clip_fts_docsize",
                                                 "clip_fts_config"};
  static const core::SalvagedTable from_damaged_history[] = {
      {"settings"}, {"notes"}, {"clip_entries", "pinned = 1"}, {"clip_entries", "pinned = 0"}};
  static const core::DamageCheck checks[] = {{settings_and_notes, from_damaged_notes}, {history, from_damaged_history}};
  auto opened = core::open_or_start_afresh(path, migration_modules(), damage_stamp(now), checks);
  if (!opened) return cv::unexpected(opened.error().text());
  if (opened->moved_aside) {
    const auto& copied = opened->moved_aside->copied;
    const bool clipboard_only = opened->check == 1;
    const records::DatabaseRecovered told{opened->moved_aside->file.string(),
                                          clipboard_only ? copied.at(1) : copied.at(0),
                                          clipboard_only ? copied.at(2) + copied.at(3) : copied.at(1), clipboard_only};
    log::error(kTarget,
               clipboard_only ? "the clipboard history was damaged; started afresh"
                              : "the database was damaged; started afresh",
               {{"error", opened->damage}, {"moved_to", told.file}, {"notes", told.notes}, {"clips", told.clips}});
    auto guard = core::lock_connection(opened->db);
    if (!guard) return cv::unexpected(guard.error().text());
    if (auto stored = core::set_setting(guard->connection(), commands::kDatabaseRecoveredKey, told); !stored)
      return cv::unexpected(stored.error().text());
  }
  return std::move(opened->db);
}

}  // namespace

std::span<const core::Module* const> migration_modules() {
  static const notes::NotesModule notes_schema;
  static const clipboard::ClipboardModule clipboard_schema;
  static const core::Module* const modules[] = {&notes_schema, &clipboard_schema};
  return modules;
}

cv::expected<void, std::string> setup(App& app, const ShellConfig& config, const CliCommand& command,
                                      ProgramServices services) {
  shell::Shell& shell = app.shell();
  auto data_dir = shell.data_dir();
  if (!data_dir) return cv::unexpected(data_dir.error().text());
  auto log_dir = shell.log_dir();
  if (!log_dir) return cv::unexpected(log_dir.error().text());
  if (auto created = create_data_dir(*data_dir); !created) return created;
  if (auto logging = init_logging(*log_dir); !logging) return cv::unexpected(logging.error());

  auto db = open_database(*data_dir / "corvantis.db", services.wall_clock->now_ms());
  if (!db) return cv::unexpected(db.error());

  std::string device_id;
  ProgramSettings settings;
  {
    auto guard = core::lock_connection(*db);
    if (!guard) return cv::unexpected(guard.error().text());
    auto device = core::load_device_id(guard->connection());
    if (!device) return cv::unexpected(device.error().text());
    device_id = std::move(*device);
    auto migrated = migrate_hotkeys(guard->connection());
    if (!migrated) return cv::unexpected(migrated.error().text());
    settings.hotkeys = std::move(*migrated);
    settings.clipboard = load_clipboard_state(guard->connection(), *data_dir / "clipboard-images");
    settings.language = read_language(guard->connection());
    settings.ai_usage = load_ai_usage_settings(guard->connection());
    settings.update_auto_check = load_update_settings(guard->connection());
    settings.sysmon_shown = load_sysmon_settings(guard->connection());
  }

  settings.session = platform::detect_session();
  const HotkeyStrategy strategy = choose_hotkey_strategy(settings.session);
  settings.hotkey_strategy = strategy;
  log::info(kTarget, "starting",
            {{"session", platform::debug_text(settings.session)},
             {"strategy", json::to_text(strategy)},
             {"data_dir", data_dir->string()}});
  if (strategy == HotkeyStrategy::Plugin) {
    if (auto added = shell.add_global_shortcuts(); !added) return cv::unexpected(added.error().text());
  }
  manage_program(app, std::move(*db), std::move(device_id), *data_dir, std::move(services), std::move(settings));
  // The modules start in the order they were built: the hotkeys before any window, the rest
  // once the windows and the main tray are up, the clipboard first, the note pictures' clean-up
  // and the runtimes' first detection last. The exit stops them in the reverse order, each
  // joined before the next stops.
  Modules& modules = app.modules();
  modules.start_up_to("hotkeys");
  // Whether capture is paused now, for the tray's capture item.
  const bool paused = app.links().capture_paused(wall_time_ms(app));

  for (const auto& window : config.windows) {
    if (auto created = shell.create_window(window); !created) return cv::unexpected(created.error().text());
  }
  if (auto tray = build_tray(app, config, paused); !tray) return cv::unexpected(tray.error().text());
  modules.start_up_to();

  handle_command(app, command, wall_time_ms(app));
  return {};
}

void handle_command(App& app, const CliCommand& command, std::int64_t request_ms) {
  log::debug(kTarget, "command", {{"cmd", debug_text(command)}});
  switch (command.kind) {
    case CliCommand::Kind::Launch: show_window(app, WindowTarget::Main, request_ms); break;
    case CliCommand::Kind::Toggle: toggle_window(app, command.target, request_ms); break;
    case CliCommand::Kind::Show: show_window(app, command.target, request_ms); break;
    case CliCommand::Kind::Background: break;
    case CliCommand::Kind::Quit: app.shell().exit(0); break;
  }
}

void on_second_instance(App& app, const std::vector<std::string>& args, const std::filesystem::path&) {
  const std::int64_t request_ms = wall_time_ms(app);
  const std::vector<std::string> words(args.empty() ? args.end() : args.begin() + 1, args.end());
  auto command = parse_cli_args(words);
  if (!command) {
    log::warn(kTarget, "ignored forwarded args", {{"error", command.error()}});
    return;
  }
  handle_command(app, *command, request_ms);
}

void on_exit(App& app) {
  // In the reverse order of their start, while the state is there: once this returns, no pass
  // of any module runs.
  app.modules().stop();
  log::info(kTarget, "stopped");
  flush_logging();
}

}  // namespace cv::app
