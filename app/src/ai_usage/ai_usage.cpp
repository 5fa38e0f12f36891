/*
 * Keeps one shared view of AI usage current and passes each refreshed copy to the tray and, as an
 * event, to the shell. A background thread refreshes on a time-out or a wake-up: the schedule
 * decides on a live fetch, the readers run with no lock held, and their records are merged into
 * the view, from which the ring's window is resolved. Each change takes a version under the view's
 * lock, so a receiver can tell an older copy from a newer one. Wake-ups need the thread to have
 * been spawned; stopping ends the fetch, closes the channel and joins.
 */
#include "ai_usage/ai_usage.hpp"

#include <algorithm>
#include <bit>

#include "ai_usage/ai_usage_tray.hpp"
#include "ai_usage/events.hpp"
#include "cv/ai_usage/antigravity.hpp"
#include "cv/ai_usage/codex.hpp"
#include "cv/ai_usage/merge.hpp"
#include "cv/core/settings.hpp"
#include "cv/json/codec.hpp"
#include "cv/log.hpp"
#include "dispatch/send_event.hpp"
#include "kernel/state.hpp"

namespace cv::app {

namespace {

// IEEE 754 totalOrder as a signed integer: -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.
std::int64_t total_order_key(double d) {
  auto bits = std::bit_cast<std::int64_t>(d);
  // The arithmetic shift gives all ones for a negative number, and the logical one then clears the
  // top bit, so every bit but the sign is flipped. -0.0 becomes -1 and +0.0 stays 0, which puts
  // them in order; positive numbers pass unchanged.
  return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

std::string debug_headline(const std::optional<double>& headline) {
  return headline ? "Some(" + json::to_json(*headline) + ")" : std::string("None");
}

}  // namespace

AiUsageReaders library_ai_usage_readers(ai_usage::EnvLookup env, std::function<http::HttpsClient()> claude_client) {
  AiUsageReaders r;
  r.claude_login = [env](bool keychain) { return ai_usage::claude_credentials_path(env, keychain); };
  r.fetch_claude = [claude_client](const std::filesystem::path& login, const ai_usage::NowMs& now,
                                   std::stop_token stop) {
    // The client is made inside the call, so each fetch gets a new one and none is made while no
    // fetch is due.
    return ai_usage::fetch_claude_usage(login, claude_client(), now, std::move(stop));
  };
  r.codex_sessions = [env] { return ai_usage::codex_sessions_dir(env); };
  r.read_codex = [](const std::filesystem::path& dir) { return ai_usage::read_codex_usage(dir); };
  r.antigravity_logs = [env] { return ai_usage::antigravity_log_dir(env); };
  r.read_antigravity = [](const std::filesystem::path& dir) { return ai_usage::read_antigravity_usage(dir); };
  return r;
}

AiUsageState::AiUsageState(std::shared_ptr<AppState> shared, AiUsageServices given, const AiUsageSettings& settings)
    : ModuleState(std::move(shared)), services(std::move(given)) {
  // The version stays 0 here, so the first change through change_ai_usage_view takes 1.
  view.with([&](VersionedView& v) {
    v.view.tray_enabled = settings.tray_enabled;
    v.view.ring = settings.ring;
    v.view.claude_keychain = settings.claude_keychain;
  });
}

AiUsageState::~AiUsageState() { stop_ai_usage_thread(*this); }

AiUsageSettings load_ai_usage_settings(core::Connection& c) {
  AiUsageSettings settings;
  // Two tests: the read succeeded, and a value is stored. A stored false therefore switches the
  // tray off, while a failed read or a missing setting leaves the default of true.
  if (auto tray = core::get_setting<bool>(c, "ai.tray"); tray && *tray) settings.tray_enabled = **tray;
  if (auto text = core::get_setting_text(c, "ai.ring"); text && *text) {
    // Only an object counts: the sequence form a record also reads is not what is stored.
    const std::string_view stored = **text;
    const auto first = stored.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos && stored[first] == '{') {
      // Text that does not parse as a choice leaves the ring automatic.
      if (auto ring = json::from_json<RingChoice>(stored)) settings.ring = std::move(*ring);
    }
  }
  // Compares an optional with true, so a missing value and a stored false both leave the field at
  // none.
  if (auto keychain = core::get_setting<bool>(c, "ai.claudeKeychain"); keychain && *keychain == true)
    settings.claude_keychain = true;
  return settings;
}

std::pair<std::uint64_t, AiUsageView> change_ai_usage_view(AiUsageState& state,
                                                           const std::function<void(AiUsageView&)>& change) {
  return state.view.with([&](VersionedView& v) {
    // Runs with the view locked, so the callback should touch only the view it is given. Version
    // and copy are taken under the same lock and thus belong together.
    change(v.view);
    return std::pair{++v.version, v.view};
  });
}

AiUsageView usage_snapshot(AiUsageState& state) {
  return state.view.with([](VersionedView& v) { return v.view; });
}

std::pair<std::uint64_t, AiUsageView> versioned_snapshot(AiUsageState& state) {
  return state.view.with([](VersionedView& v) { return std::pair{v.version, v.view}; });
}

std::vector<ProviderUsage> collect_ai_usage(const AiUsageReaders& readers, bool live, bool keychain,
                                            const ai_usage::NowMs& now, std::stop_token stop) {
  std::vector<ProviderUsage> records;
  // The login is looked up even when no live fetch is due, but a record is added only when both
  // hold.
  if (auto login = readers.claude_login(keychain); login && live)
    records.push_back(readers.fetch_claude(*login, now, std::move(stop)));
  if (auto sessions = readers.codex_sessions()) records.push_back(readers.read_codex(*sessions));
  if (auto logs = readers.antigravity_logs()) records.push_back(readers.read_antigravity(*logs));
  return records;
}

std::vector<std::string> keep_live_providers(const AiUsageReaders& readers, bool keychain) {
  if (readers.claude_login(keychain)) return {"claude"};
  return {};
}

RingResolution resolve_ring(const std::vector<ProviderUsage>& providers, const std::optional<RingChoice>& choice) {
  if (choice && !providers.empty()) {
    auto entry = std::ranges::find(providers, choice->provider, &ProviderUsage::provider);
    if (entry != providers.end()) {
      auto window = std::ranges::find(entry->windows, choice->window, &records::UsageWindow::id);
      // A chosen window that is gone or has no percentage falls through to the automatic pick; the
      // stored choice itself is not changed.
      if (window != entry->windows.end() && window->used_percent) return {window->used_percent, choice};
    }
  }
  RingResolution best;
  for (const auto& entry : providers) {
    for (const auto& window : entry.windows) {
      if (window.id != "five_hour" || !window.used_percent) continue;
      // With 40, 70 and 70 the third wins, because an equal key replaces the best so far. The
      // integer keys also rank NaN, which a plain comparison of doubles would not.
      if (!best.headline || total_order_key(*window.used_percent) >= total_order_key(*best.headline))
        best = {window.used_percent, RingChoice{entry.provider, "five_hour"}};
    }
  }
  return best;
}

void refresh_ai_usage(App& app, bool forced) {
  AiUsageState* found = app.state_of<AiUsageState>();
  if (found == nullptr) return;
  AiUsageState& ai = *found;
  const rt::Clock::Instant now = ai.services.monotonic->now();
  // The schedule is locked for the decision alone and again after the fetch. Both use the same
  // `now`, taken before the readers run.
  const bool live = ai.schedule.with([&](FetchSchedule& s) { return should_fetch_live(s, now, forced); });
  const bool keychain = ai.view.with([](VersionedView& v) { return v.view.claude_keychain == true; });
  const ai_usage::NowMs wall = [clock = ai.shared().wall_clock] { return clock->now_ms(); };

  std::vector<ProviderUsage> fresh = collect_ai_usage(ai.services.readers, live, keychain, wall, ai.stop.get_token());
  std::vector<std::string> keep;
  if (live) {
    const bool rate_limited = std::ranges::any_of(fresh,
                                                  [](const ProviderUsage& p) { return p.error == "rate_limited"; });
    ai.schedule.with([&](FetchSchedule& s) { s = after_live_fetch(s, now, rate_limited); });
    if (rate_limited) log::warn(kAiUsageTarget, "usage endpoint rate limited; backing off");
  } else {
    keep = keep_live_providers(ai.services.readers, keychain);
  }
  // Leaving: what an aborted fetch answered is not news for anyone.
  if (ai.stop.stop_requested()) return;

  // The ring is resolved from the choice in the view at this moment, so one the user made during
  // the fetch already counts.
  auto [version, copy] = change_ai_usage_view(ai, [&](AiUsageView& v) {
    v.providers = ai_usage::merge_usage(v.providers, std::move(fresh), keep);
    auto ring = resolve_ring(v.providers, v.ring);
    v.headline = ring.headline;
    v.ring_shows = std::move(ring.shows);
    v.updated_at = std::max<std::int64_t>(wall(), 0);
    if (v.claude_keychain != true) v.claude_keychain.reset();
  });
  log::debug(kAiUsageTarget, "ai usage refreshed",
             {{"headline", debug_headline(copy.headline)}, {"tools", copy.providers.size()}});
  // Encoded before the copy is moved into the tray update.
  const auto payload = encode(events::ai_usage, copy);
  update_ai_usage_tray(app, version, std::move(copy));
  (void)send(app.shell(), payload);
}

void spawn_ai_usage_thread(App& app) {
  AiUsageState* ai = app.state_of<AiUsageState>();
  if (ai == nullptr) return;
  auto [sender, receiver] = rt::channel<AiUsageWake>();
  // Stored before the thread starts, so a wake-up sent during its first refresh waits in the
  // channel.
  ai->wake.with([&](auto& slot) { slot = std::move(sender); });
  // std::function copies what it holds; the receiver goes along by pointer.
  auto wakes = std::make_shared<rt::Receiver<AiUsageWake>>(std::move(receiver));
  auto thread = rt::spawn_named_thread("cv-ai-usage", [&app, handle = app.state_handle_of<AiUsageState>(), wakes] {
    ai_usage_thread(app, handle, std::move(*wakes));
  });
  if (thread) ai->thread.with([&](auto& slot) { slot = std::move(*thread); });
}

void ai_usage_thread(App& app, std::weak_ptr<AiUsageState> handle, rt::Receiver<AiUsageWake> wakes) {
  std::chrono::milliseconds wait{};
  // Holds the state only while it refreshes; false once it is gone or leaving.
  auto refresh = [&](bool forced) {
    // The lock lasts for one refresh, so the waiting thread does not keep the state alive. If this
    // turns out to be the last handle, the state's destructor runs on this thread, which is why
    // the id is noted below.
    const std::shared_ptr<AiUsageState> ai = handle.lock();
    if (!ai || ai->stop.stop_requested()) return false;
    ai->thread_id = std::this_thread::get_id();
    wait = ai->services.poll_interval;
    refresh_ai_usage(app, forced);
    return true;
  };
  if (!refresh(false)) return;
  for (;;) {
    // `wait` was set by the refresh before, so the first refresh has to come ahead of this loop.
    auto woken = wakes.recv_until(std::chrono::steady_clock::now() + wait);
    if (!woken && woken.error() != rt::ChannelError::Timeout) return;  // every sender is gone
    const bool forced = woken.has_value();
    // The condition does the work: three quick wake-ups end in one forced refresh, not three.
    // After a time-out nothing is drained.
    while (forced && wakes.try_recv()) {
    }
    if (!refresh(forced)) return;
  }
}

void wake_ai_usage_thread(AiUsageState& state) {
  state.wake.with([](std::optional<rt::Sender<AiUsageWake>>& sender) {
    if (sender) (void)sender->try_send(AiUsageWake{});
  });
}

void stop_ai_usage_thread(AiUsageState& state) {
  // The stop comes first to abort a fetch in flight; closing the channel then ends the wait, which
  // could otherwise hold up the join for a whole poll interval.
  state.stop.request_stop();
  state.wake.with([](auto& sender) { sender.reset(); });
  // Taking the thread out of its slot keeps the lock free during the join and makes a second call,
  // such as the destructor's after a stop at exit, find nothing to join.
  std::optional<rt::Thread> thread = state.thread.with([](auto& slot) { return std::exchange(slot, std::nullopt); });
  // The thread itself may hold the last handle on the state: it cannot wait for itself.
  if (thread && thread->joinable() && state.thread_id.load() != std::this_thread::get_id()) (void)thread->join();
}

}  // namespace cv::app
