/*
 * Keeps what was learned about the machine's runtimes between calls: the last system scan, and the
 * version lists and update checks per language. A lookup copies its entry out of the cache, and if
 * that is missing or too old does the work and stores a newly stamped one, so slow commands run
 * outside the `with` callbacks. Ages come from the monotonic clock. Version listings are
 * registered while they run, which is how cancel_listing reaches them from outside.
 */
#include "cv/runtimes/state.hpp"

#include <algorithm>

#include "cv/log.hpp"
#include "cv/runtimes/available.hpp"

namespace cv::runtimes {

namespace {

using std::chrono::duration_cast;
using std::chrono::seconds;

// Ages are whole seconds of the monotonic clock, the rest cut off.
std::int64_t whole_seconds_since(const RuntimesState& state, rt::Clock::Instant at) {
  return duration_cast<seconds>(state.services.monotonic->now() - at).count();
}

// Compared with `<=` on whole seconds, so an entry serves for just under an hour: at 3599.9 s its
// age is 3599 and it still counts, at 3600 s it is out.
constexpr std::int64_t kLongestCacheAge = 3599;
constexpr std::int64_t kForcedScanAge = 3;

std::shared_ptr<JobControl> listing_control() {
  auto control = std::make_shared<JobControl>();
  control->limit = kListingLimit;
  return control;
}

}  // namespace

RuntimesState::RuntimesState(RuntimesServices given)
    : job_control(std::make_shared<JobControl>()), services(std::move(given)) {}

std::shared_ptr<RuntimesState> runtimes_state_new(RuntimesServices services) {
  return std::make_shared<RuntimesState>(std::move(services));
}

// Without `force` a cached scan is good at whatever age; with it, one younger than 3 s still
// answers, so forced calls in quick succession share a scan. At 2.9 s the age is 2 and the cache
// answers, at 3.0 s a new scan runs.
std::shared_ptr<const System> runtimes_system(RuntimesState& state, bool force) {
  auto cached = state.system_cache.with([&](auto& slot) -> std::shared_ptr<const System> {
    if (!slot) return nullptr;
    if (!force || whole_seconds_since(state, slot->at) < kForcedScanAge) return slot->value;
    return nullptr;
  });
  if (cached) return cached;
  return rescan_runtimes(state);
}

std::shared_ptr<const System> rescan_runtimes(RuntimesState& state) {
  std::shared_ptr<const System> system = state.services.detect();
  // Callers dereference the result unchecked, so a null scan becomes an empty System.
  if (!system) system = std::make_shared<const System>();
  const auto at = state.services.monotonic->now();
  state.system_cache.with([&](auto& slot) { slot = Stamped<std::shared_ptr<const System>>{at, system}; });
  return system;
}

Result<records::VersionsList> available_versions_cached(RuntimesState& state, std::string_view lang) {
  auto entry = state.available_cache.with([&](auto& map) -> std::optional<Stamped<records::VersionsList>> {
    const auto it = map.find(lang);
    if (it == map.end()) return std::nullopt;
    return it->second;
  });
  if (entry && whole_seconds_since(state, entry->at) <= kLongestCacheAge) return entry->value;

  const auto control = listing_control();
  const auto cancelled = std::make_shared<std::atomic<bool>>(false);
  // One language can have several listings at once; the iterator kept here lets each remove its
  // own entry and no other.
  const auto registered = state.listings.with([&](auto& map) {
    return map.emplace(std::string(lang), RuntimesState::Listing{control, cancelled});
  });
  // The runner clears a cancel that lands before its program starts; the flag of our own keeps it.
  struct Unregister {
    RuntimesState& state;
    decltype(registered) at;
    ~Unregister() {
      state.listings.with([&](auto& map) { map.erase(at); });
    }
  } unregister{state, registered};
  const auto system = runtimes_system(state, false);
  auto listed = available_for(*system, lang, CommandRunner(*control, {}, {}, system->probe.environment));
  // Asked before the result is looked at: a cancel wins over a finished list and over the old one.
  if (cancelled->load()) return cv::unexpected(RuntimesError::Cancelled{});
  if (!listed) {
    if (!entry) return cv::unexpected(std::move(listed.error()));
    // Only this copy is marked stale. The cached entry keeps its expired stamp, so the next call
    // tries again.
    records::VersionsList old = std::move(entry->value);
    old.stale = true;
    return old;
  }
  records::VersionsList list{std::move(*listed), std::max<std::int64_t>(0, state.services.now_ms()), false};
  const auto at = state.services.monotonic->now();
  state.available_cache.with([&](auto& map) {
    map.insert_or_assign(std::string(lang), Stamped<records::VersionsList>{at, list});
  });
  return list;
}

void cancel_listing(RuntimesState& state, std::string_view lang) {
  state.listings.with([&](auto& map) {
    const auto [first, last] = map.equal_range(lang);
    for (auto it = first; it != last; ++it) {
      // The flag goes first, so it is already set when the stopped command returns to its listing.
      it->second.cancelled->store(true);
      cancel_job(*it->second.control);
    }
  });
}

// Nothing comes back when no manager handles the language. A failed check gives an empty list that
// is not stored, so the next call asks again.
std::optional<std::vector<UpdateSuggestion>> updates_cached(RuntimesState& state, std::string_view lang) {
  auto fresh = state.updates_cache.with([&](auto& map) -> std::optional<std::vector<UpdateSuggestion>> {
    const auto it = map.find(lang);
    if (it == map.end() || whole_seconds_since(state, it->second.at) > kLongestCacheAge) return std::nullopt;
    return it->second.value;
  });
  if (fresh) return fresh;

  const auto control = listing_control();
  const auto system = runtimes_system(state, false);
  auto checked = check_updates_for(*system, lang, CommandRunner(*control, {}, {}, system->probe.environment));
  if (!checked) return std::nullopt;
  if (!*checked) {
    log::debug(kRuntimesLogTarget, "could not check for updates",
               {{"lang", std::string(lang)}, {"error", checked->error().text()}});
    return std::vector<UpdateSuggestion>{};
  }
  const auto at = state.services.monotonic->now();
  state.updates_cache.with([&](auto& map) {
    map.insert_or_assign(std::string(lang), Stamped<std::vector<UpdateSuggestion>>{at, **checked});
  });
  return std::move(**checked);
}

void clear_version_caches(RuntimesState& state) {
  state.available_cache.with([](auto& map) { map.clear(); });
  state.updates_cache.with([](auto& map) { map.clear(); });
}

std::optional<records::RuntimeJob> job_snapshot(RuntimesState& state) {
  return state.current_job.with([](const auto& job) { return job; });
}

}  // namespace cv::runtimes
