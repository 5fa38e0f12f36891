// The updater's part of the program: its status and the event that tells the
// pages, the release a check kept for installing, the auto-check switch, the
// check run in the background and on demand, and the install with its
// restart. The service itself (libs/updater) is handed to the module.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "cv/core/db.hpp"
#include "cv/records/updater.hpp"
#include "cv/rt/task.hpp"
#include "cv/rt/thread.hpp"
#include "cv/updater/updater.hpp"
#include "kernel/app.hpp"
#include "kernel/module.hpp"
#include "kernel/pass_thread.hpp"
#include "kernel/state_guard.hpp"

namespace cv::app {

// Starts the installed program in place of this one; answers only when that
// failed, with the reason. The program execs with its original arguments;
// tests record the call.
using Restarter = std::function<std::string(const std::filesystem::path& program)>;

// A restarter that starts nothing: what the module has unless it is given one.
std::string no_restart(const std::filesystem::path& program);

// The updater module's state.
struct UpdateState final : ModuleState {
  // `auto_check_at_start` as start-up read it.
  UpdateState(std::shared_ptr<AppState> shared, std::shared_ptr<updater::Updater> service, Restarter restarter,
              bool auto_check_at_start)
      : ModuleState(std::move(shared)),
        auto_check(auto_check_at_start),
        updater(std::move(service)),
        restart(std::move(restarter)) {}

  Guarded<std::optional<updater::Release>> pending;
  Guarded<records::UpdateStatus> status{records::UpdateStatus{records::UpdateStatus::Idle{}}};
  Guarded<bool> auto_check;

  const std::shared_ptr<updater::Updater> updater;
  const Restarter restart;
  // Ends the background thread's waits and any transfer of the service.
  std::stop_source stop;
  Guarded<rt::Thread> thread;
};

// "update.auto_check" as stored: absent, unreadable or not a boolean is on.
bool load_update_settings(core::Connection& connection);

records::UpdateStatus update_status_snapshot(UpdateState& state);

// The functions that take the handle need the module's state (App::state_of).

// The only way the status changes: replaced under its mutex, the main tray
// rebuilt when it enters or leaves "available", then "update://status".
void set_update_status(App& app, records::UpdateStatus status);

records::UpdateInfo update_info(App& app);

// One check: does nothing while a check, download or install runs; else
// "checking", then "upToDate", "available" (the release kept first) or
// "error". The service runs on the blocking pool.
rt::Task<void> check_for_update(App& app);

// Why an update did not happen: the English text, for the log and the command's message, and the
// reason word the pages put into the user's language ("update_download").
struct UpdateFailure {
  std::string text;
  std::string reason;
};

// The reason word of an updater failure.
std::string_view update_failure_reason(updater::ErrorKind kind);

// Installs the kept release and restarts; answers only a failure.
rt::Task<cv::expected<void, UpdateFailure>> install_update(App& app);

// When the background thread checks. The program keeps the defaults; tests
// pass a pause of their own. `pause` answers false when the stop came first.
struct UpdaterSchedule {
  std::chrono::seconds first_delay{30};
  std::chrono::seconds period{21'600};
  PassPause pause = pause_unless_stopped;
};

// Starts "cv-updater": after the first delay, a check at every wake-up while
// auto-check is on. A thread that cannot be started is let go.
void spawn_updater_thread(App& app, UpdaterSchedule schedule = {});

// Ends the thread's waits and transfers and waits for it; at exit.
void stop_updater_thread(UpdateState& state);

// Starts the installed program with this one's arguments, after the log is
// written out. Answers only when that failed.
std::string app_restart(App& app, const std::filesystem::path& program);

}  // namespace cv::app
