// The program's modules over the shared state: what start-up hands them and what it read for
// them, their building in the order they start, their commands' registration and the links
// between them. The one place, with start-up, that knows every module.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "ai_usage/module.hpp"
#include "clipboard/module.hpp"
#include "cv/core/db.hpp"
#include "cv/platform/session.hpp"
#include "cv/records/app.hpp"
#include "cv/records/hotkeys.hpp"
#include "cv/records/sysmon.hpp"
#include "hotkeys/module.hpp"
#include "kernel/app.hpp"
#include "kernel/state.hpp"
#include "notes/module.hpp"
#include "ports/module.hpp"
#include "runtimes/module.hpp"
#include "sync/module.hpp"
#include "sysmon/module.hpp"
#include "updater/module.hpp"
#include "windows/module.hpp"

namespace cv::app {

// What the program hands the shared state (the base) and its modules; tests hand fakes, manual
// clocks and fixed languages. None may be null.
struct ProgramServices : StateServices {
  // The sync loop's monotonic clock and where it finds the device's name.
  SyncServices sync = {};
  // The AI tools' readers, the monotonic clock and the poll interval of the AI-usage monitor.
  AiUsageServices ai_usage = {};
  // The system monitor's clock, sleep and longest wait.
  SysmonServices sysmon = {};
  // The updater's service, and how the installed program is started in this one's place.
  std::shared_ptr<updater::Updater> updater = updater::unconfigured_updater();
  Restarter restart = no_restart;
  // How the versions tab detects the machine, and the monotonic clock of its caches and job
  // events; the wall clock is the shared state's.
  runtimes::RuntimesServices runtimes = program_runtimes_services();
};

// What start-up read of the stored settings, and found of the session, for the shared state and
// its modules; tests leave out what they do not need.
struct ProgramSettings {
  records::LangPref language = records::LangPref::Auto;
  platform::Session session = {};
  records::HotkeyStrategy hotkey_strategy = records::HotkeyStrategy::Plugin;
  records::HotkeyConfig hotkeys = {};
  ClipboardSettings clipboard = {};
  AiUsageSettings ai_usage = {};
  records::Shown sysmon_shown = {};
  bool update_auto_check = true;
};

// Manages a shared state over `db` and builds every module over it, in the order they start; none
// of them is started. The modules built over a state managed before go first.
void manage_program(App& app, core::Database db, std::string device_id, std::filesystem::path data_dir,
                    ProgramServices services, ProgramSettings settings = {});

}  // namespace cv::app
