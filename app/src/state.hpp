// The one application state of the process, built at start-up. Every field
// that changes has a mutex of its own; nothing holds two of them at once.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "cv/core/clock.hpp"
#include "cv/core/db.hpp"
#include "cv/records/shell.hpp"

namespace cv::app {

// A value behind its own mutex.
template <class T>
class Guarded {
 public:
  explicit Guarded(T value = T{}) : value_(std::move(value)) {}
  // A copy taken under the lock.
  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_;
};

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
  Guarded<records::LangPref> language_pref;
};

}  // namespace cv::app
