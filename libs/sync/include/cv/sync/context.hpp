// What the application hands the engine for one run: the store, the keys, this
// device, the thresholds of compaction and picture collection, the clock those
// thresholds are measured by, and the configuration generation the run began
// with.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "cv/core/clock.hpp"
#include "cv/sync/key.hpp"
#include "cv/sync/object_store.hpp"

namespace cv::sync {

inline constexpr std::uint64_t default_log_threshold = 500;
inline constexpr std::int64_t default_max_age_ms = 2'592'000'000;  // 30 days
inline constexpr std::int64_t default_gate_ms = 21'600'000;        // 6 hours

struct EngineContext {
  // Ends in "/"; every object key begins with it (key_root).
  std::string root;
  ObjectStore& store;
  Key data_key;
  std::string device_id;
  std::string device_name;
  // From this many log objects (all devices together) compaction writes a snapshot.
  std::uint64_t log_threshold = default_log_threshold;
  // Covered log objects, superseded snapshots and unused pictures older than
  // this may be deleted.
  std::int64_t max_age_ms = default_max_age_ms;
  // The least time between two compactions, and between two collections.
  std::int64_t gate_ms = default_gate_ms;
  // None: pictures are not synced.
  std::optional<std::filesystem::path> pictures_dir;
  // Unix ms (0 before 1970) for the age and gate rules and the device record.
  std::function<std::int64_t()> now_ms = core::now_ms;
  // The configuration generation the run began with, and a reader of the
  // current one (none: it never moves). A reset or a new account moves it;
  // every unit of database work compares the two first, so a run that was
  // overtaken writes nothing more.
  std::uint64_t generation = 0;
  std::function<std::uint64_t()> current_generation;

  bool superseded() const { return current_generation && current_generation() != generation; }
};

// The run ended because the configuration changed under it; not a failure.
struct Superseded {
  friend bool operator==(const Superseded&, const Superseded&) = default;
};

// What an engine operation gives when it did not fail.
template <class T>
using Outcome = std::variant<T, Superseded>;

}  // namespace cv::sync
