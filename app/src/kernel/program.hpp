// The program's parts over the shared state: what start-up hands the state and its modules, what
// it read for them, and the building of the modules in the order they start. The one place, with
// start-up, that knows every module.
#pragma once

#include <filesystem>
#include <string>

#include "ai_usage/ai_usage.hpp"
#include "clipboard/clipboard_state.hpp"
#include "cv/core/db.hpp"
#include "cv/platform/session.hpp"
#include "cv/records/app.hpp"
#include "cv/records/hotkeys.hpp"
#include "cv/records/sysmon.hpp"
#include "hotkeys/hotkeys.hpp"
#include "kernel/app.hpp"
#include "kernel/state.hpp"
#include "runtimes/runtimes_jobs.hpp"
#include "sync/sync.hpp"
#include "sysmon/sysmon.hpp"
#include "updater/updater.hpp"

namespace cv::app {

// What the program hands the shared state and its modules; tests hand fakes, manual clocks and
// fixed languages. None may be null.
struct ProgramServices : StateServices {
  // The AI tools' readers, the monotonic clock and the poll interval of the AI-usage monitor.
  AiUsageServices ai_usage = {};
  // How the versions tab detects the machine, and the monotonic clock of its caches and job events; the wall
  // clock is the shared state's.
  runtimes::RuntimesServices runtimes = program_runtimes_services();
  // The sync loop's monotonic clock and where it finds the device's name.
  SyncServices sync = {};
  std::shared_ptr<updater::Updater> updater = updater::unconfigured_updater();
  Restarter restart = no_restart;
  // The system monitor's clock, sleep and longest wait.
  SysmonServices sysmon = {};
};

// What start-up read of the stored settings, and found of the session, for the shared state and
// its modules; tests leave out what they do not need.
struct ProgramSettings {
  records::LangPref language = records::LangPref::Auto;
  platform::Session session = {};
  records::HotkeyStrategy hotkey_strategy = records::HotkeyStrategy::Plugin;
  records::HotkeyConfig hotkeys = {};
  ClipboardSettings clipboard = {};
  bool update_auto_check = true;
  AiUsageSettings ai_usage = {};
  records::Shown sysmon_shown = {};
};

// Manages a shared state over `db` and builds every module over it, in the order they start; none
// of them is started.
void manage_program(App& app, core::Database db, std::string device_id, std::filesystem::path data_dir,
                    ProgramServices services, ProgramSettings settings = {});

}  // namespace cv::app
