// The one application state of the process, built at start-up. Every field
// that changes has a mutex of its own; nothing holds two of them at once.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "cv/core/clock.hpp"
#include "cv/core/db.hpp"
#include "cv/records/shell.hpp"
#include "state_guard.hpp"
#include "sync.hpp"

namespace cv::app {

struct AppState {
  AppState(core::Database database, std::string device, std::filesystem::path data_folder, records::LangPref language)
      : db(std::move(database)),
        clock(device),
        data_dir(std::move(data_folder)),
        device_id(std::move(device)),
        language_pref(language) {}

  core::Database db;
  core::HybridClock clock;
  std::filesystem::path data_dir;
  std::string device_id;
  Guarded<std::vector<records::FocusReport>> focus_samples;
  SyncState sync_state;
  Guarded<records::LangPref> language_pref;
};

}  // namespace cv::app
