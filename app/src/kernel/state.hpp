// The part of the state every module shares, built at start-up: the database, the hybrid clock,
// the data folder, the device id, the session, the platform bundle, the wall clock and the UI
// language. Each module keeps its own state beside it (kernel/module.hpp), and the field here
// that changes has a mutex of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "cv/core/clock.hpp"
#include "cv/core/db.hpp"
#include "cv/platform/platform.hpp"
#include "cv/platform/session.hpp"
#include "cv/records/app.hpp"
#include "kernel/app.hpp"
#include "kernel/language.hpp"
#include "kernel/state_guard.hpp"
#include "kernel/wall_clock.hpp"

namespace cv::app {

// What the program hands the shared state besides what start-up reads: the desktop's services,
// the wall clock and where "auto" finds the UI language. Tests hand fakes, a manual clock and
// fixed languages. None may be null.
struct StateServices {
  std::unique_ptr<platform::Platform> platform = std::make_unique<platform::Platform>(nullptr);
  std::shared_ptr<const WallClock> wall_clock = std::make_shared<SystemWallClock>();
  LanguageSources language_sources = system_language_sources();
};

struct AppState {
  AppState(core::Database database, std::string device, std::filesystem::path data_folder, records::LangPref language,
           StateServices services)
      : db(std::move(database)),
        // The clock's physical time is the state's wall time.
        clock(device, [wall = services.wall_clock] { return wall->now_ms(); }),
        data_dir(std::move(data_folder)),
        device_id(std::move(device)),
        language_pref(language),
        language_sources(std::move(services.language_sources)),
        platform(std::move(services.platform)),
        wall_clock(std::move(services.wall_clock)) {}

  core::Database db;
  core::HybridClock clock;
  std::filesystem::path data_dir;
  std::string device_id;
  // Set by start-up before the state is managed; it never changes while the process runs.
  platform::Session session;
  Guarded<records::LangPref> language_pref;
  const LanguageSources language_sources;
  // The services the state was handed.
  const std::unique_ptr<platform::Platform> platform;
  const std::shared_ptr<const WallClock> wall_clock;
};

// The state's wall time; the system's before start-up has built the state.
inline std::int64_t wall_time_ms(const App& app) {
  return app.state() ? app.state()->wall_clock->now_ms() : core::now_ms();
}

}  // namespace cv::app
