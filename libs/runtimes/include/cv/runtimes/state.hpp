// The runtimes part of the application state: the last detection of the
// machine, the installable versions and the managers' own update checks per
// language, the current or last version-change job and the control block
// every job runs under. The caches decide how often outside programs run: a
// detection is kept until a forced scan 3 s later or a rescan, a listing or
// an update check for one hour. Each member has a lock of its own; no
// operation holds two, and none is held while a program runs.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cv/platform/user_path_store.hpp"
#include "cv/records/runtimes.hpp"
#include "cv/rt/clock.hpp"
#include "cv/runtimes/manager.hpp"
#include "cv/runtimes/runner.hpp"
#include "cv/runtimes/system.hpp"

namespace cv::runtimes {

inline constexpr std::string_view kRuntimesLogTarget = "corvantis_lib::runtimes";

// How long a listing or an update check may run.
inline constexpr std::chrono::seconds kListingLimit{60};

// What the state is handed: how the machine is detected, the monotonic clock
// that ages the caches and the wall clock of `fetchedAt` and `startedAt`
// (Unix milliseconds). Tests hand a scripted detection and manual clocks.
struct RuntimesServices {
  std::function<std::shared_ptr<const System>()> detect;
  // Makes the next detection read a new terminal's environment again: a
  // version change can change it without touching a start-up file (nvm's
  // lines read its default alias). None: detection keeps nothing.
  std::function<void()> forget_terminal;
  // Where the user PATH of a detected machine is kept.
  std::function<std::unique_ptr<platform::UserPathStore>(const System&)> user_path;
  std::shared_ptr<const rt::Clock> monotonic = std::make_shared<rt::SteadyClock>();
  std::function<std::int64_t()> now_ms;
};

namespace detail {
// A value behind a mutex of its own.
template <class T>
class Locked {
 public:
  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(value_);
  }

 private:
  std::mutex mutex_;
  T value_{};
};
}  // namespace detail

template <class T>
struct Stamped {
  rt::Clock::Instant at;  // monotonic, when it was fetched
  T value;
};

struct RuntimesState {
  explicit RuntimesState(RuntimesServices given);
  RuntimesState(const RuntimesState&) = delete;
  RuntimesState& operator=(const RuntimesState&) = delete;

  detail::Locked<std::optional<Stamped<std::shared_ptr<const System>>>> system_cache;
  detail::Locked<std::map<std::string, Stamped<records::VersionsList>, std::less<>>> available_cache;
  detail::Locked<std::map<std::string, Stamped<std::vector<UpdateSuggestion>>, std::less<>>> updates_cache;
  // The control blocks of the listings under way, by language: what
  // `cancel_listing` reaches. A listing is in the map while it runs.
  struct Listing {
    std::shared_ptr<JobControl> control;
    std::shared_ptr<std::atomic<bool>> cancelled;
  };
  detail::Locked<std::multimap<std::string, Listing, std::less<>>> listings;
  // None until the first job starts; then the last started one.
  detail::Locked<std::optional<records::RuntimeJob>> current_job;
  // Every version-change job runs under it and `runtimes_cancel` reaches it;
  // no limit. Its fields are atomics.
  const std::shared_ptr<JobControl> job_control;
  const RuntimesServices services;
};

// A new state: a fresh control block without limit, nothing detected, empty
// caches, no job.
std::shared_ptr<RuntimesState> runtimes_state_new(RuntimesServices services);

// The cached detection; a new one when none is cached, or when `force` and
// the cached one is 3 whole seconds old or more. Never fails.
std::shared_ptr<const System> runtimes_system(RuntimesState& state, bool force);
// A new detection that replaces the cached one.
std::shared_ptr<const System> rescan_runtimes(RuntimesState& state);

// The language's installable versions: the stored list while it is younger
// than an hour (whole seconds at most 3599), else a new listing within 60 s.
// A failed listing answers its error, or an expired list marked stale (its
// `fetchedAt` kept, nothing stored, so the next call lists again).
Result<records::VersionsList> available_versions_cached(RuntimesState& state, std::string_view lang);

// Stops the listings of `lang` under way: each answers Cancelled. A listing
// asked for later runs as usual.
void cancel_listing(RuntimesState& state, std::string_view lang);

// The manager's own update check, kept like a listing; none when the manager
// has none. A failed check is an empty list, logged at DEBUG, not stored.
std::optional<std::vector<UpdateSuggestion>> updates_cached(RuntimesState& state, std::string_view lang);

// Both version caches emptied, as after every version-change job.
void clear_version_caches(RuntimesState& state);

// A copy of the current or last job; none before the first.
std::optional<records::RuntimeJob> job_snapshot(RuntimesState& state);

}  // namespace cv::runtimes
