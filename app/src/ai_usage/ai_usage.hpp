// The AI-usage monitor's part of the application: the view the AI tab and the
// ring tray show, the user's three settings, the readers and the clocks it is
// given, and the thread "cv-ai-usage" that refreshes every minute and when woken.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "ai_usage/fetch_schedule.hpp"
#include "cv/ai_usage/claude.hpp"
#include "cv/ai_usage/environment.hpp"
#include "cv/core/sqlite.hpp"
#include "cv/http/client.hpp"
#include "cv/records/ai_usage.hpp"
#include "cv/rt/channel.hpp"
#include "cv/rt/clock.hpp"
#include "cv/rt/thread.hpp"
#include "kernel/app.hpp"
#include "kernel/module.hpp"
#include "kernel/state_guard.hpp"

namespace cv::app {

using records::AiUsageView;
using records::ProviderUsage;
using records::RingChoice;

inline constexpr std::string_view kAiUsageTarget = "corvantis_lib::ai_usage";

// The three tools' readers. Each folder or login lookup answers none when the
// tool is not on this machine; the readers themselves never fail outward.
struct AiUsageReaders {
  std::function<std::optional<std::filesystem::path>(bool keychain)> claude_login;
  std::function<ProviderUsage(const std::filesystem::path& login, const ai_usage::NowMs& now, std::stop_token stop)>
      fetch_claude;
  std::function<std::optional<std::filesystem::path>()> codex_sessions;
  std::function<ProviderUsage(const std::filesystem::path& sessions)> read_codex;
  std::function<std::optional<std::filesystem::path>()> antigravity_logs;
  std::function<ProviderUsage(const std::filesystem::path& logs)> read_antigravity;
};

// The readers of libs/ai_usage over `env`, Claude's endpoint through the
// client `claude_client` makes for each request.
AiUsageReaders library_ai_usage_readers(ai_usage::EnvLookup env, std::function<http::HttpsClient()> claude_client);

// What the program hands the monitor; tests hand their own readers, a manual
// monotonic clock and a shorter or longer wait. The wall clock is the state's.
struct AiUsageServices {
  AiUsageReaders readers = library_ai_usage_readers(ai_usage::process_env(), ai_usage::claude_usage_client);
  std::shared_ptr<const rt::Clock> monotonic = std::make_shared<rt::SteadyClock>();
  // The longest wait of "cv-ai-usage" between two refreshes.
  std::chrono::milliseconds poll_interval = AI_POLL_INTERVAL;
};

// The settings as start-up reads them.
struct AiUsageSettings {
  bool tray_enabled = true;
  std::optional<RingChoice> ring;
  std::optional<bool> claude_keychain;  // true when on, none when off
};

// A view and the version its last change took.
struct VersionedView {
  AiUsageView view;
  std::uint64_t version = 0;
};

struct AiUsageWake {};

// The AI-usage module's state. Every field behind its own mutex; no two are held at once, and
// none while the readers, the tray or the event run.
struct AiUsageState final : ModuleState {
  // The view starts with the settings as start-up read them.
  AiUsageState(std::shared_ptr<AppState> shared, AiUsageServices given, const AiUsageSettings& settings);
  AiUsageState(const AiUsageState&) = delete;
  AiUsageState& operator=(const AiUsageState&) = delete;
  // Stops the thread if nobody did.
  ~AiUsageState();

  Guarded<VersionedView> view;
  // The sending end of the thread's wake-up channel while it runs.
  Guarded<std::optional<rt::Sender<AiUsageWake>>> wake;
  Guarded<FetchSchedule> schedule;
  const AiUsageServices services;
  // Asked at exit: ends a live fetch in flight and the thread's next refresh.
  std::stop_source stop;
  Guarded<std::optional<rt::Thread>> thread;
  std::atomic<std::thread::id> thread_id{};
  // The newest version the tray shows; touched on the UI thread only.
  std::uint64_t tray_version = 0;
};

// Reads "ai.tray" (a boolean, else on), "ai.ring" (a RingChoice object, else
// automatic) and "ai.claudeKeychain" (true, else off). Never fails.
AiUsageSettings load_ai_usage_settings(core::Connection& c);

// Changes the view under its lock; the change takes the next version. Answers
// that version and a copy of the view after it.
std::pair<std::uint64_t, AiUsageView> change_ai_usage_view(AiUsageState& state,
                                                           const std::function<void(AiUsageView&)>& change);

AiUsageView usage_snapshot(AiUsageState& state);
std::pair<std::uint64_t, AiUsageView> versioned_snapshot(AiUsageState& state);

// The records of the tools present, in the order Claude, Codex, Antigravity;
// Claude's only when `live`.
std::vector<ProviderUsage> collect_ai_usage(const AiUsageReaders& readers, bool live, bool keychain,
                                            const ai_usage::NowMs& now, std::stop_token stop = {});

// ["claude"] when Claude's login file exists: its last record is carried over
// by refreshes that do not fetch.
std::vector<std::string> keep_live_providers(const AiUsageReaders& readers, bool keychain);

struct RingResolution {
  std::optional<double> headline;
  std::optional<RingChoice> shows;
  friend bool operator==(const RingResolution&, const RingResolution&) = default;
};

// The window the ring tracks: the stored choice when it has a percentage,
// else the highest "five_hour" percentage (the later of equal ones), else none.
RingResolution resolve_ring(const std::vector<ProviderUsage>& providers, const std::optional<RingChoice>& choice);

// One refresh: the schedule decides on a live fetch, the readers run without
// any lock, the records are merged into the view, then the tray is updated and
// "ai://usage" sent. `forced` for one the user asked for. Nothing before the
// module's state exists.
void refresh_ai_usage(App& app, bool forced);

// Starts "cv-ai-usage": refresh, then wait up to the poll interval; a time-out
// refreshes again, a wake-up takes every queued wake-up and refreshes forced.
// A thread that cannot be started is let go; wake-ups then go nowhere.
void spawn_ai_usage_thread(App& app);
// The thread's body, ending when every sender is gone, the stop is asked or the state is gone.
void ai_usage_thread(App& app, std::weak_ptr<AiUsageState> handle, rt::Receiver<AiUsageWake> wakes);
// Never waits; a failed send is dropped.
void wake_ai_usage_thread(AiUsageState& state);
// At exit: aborts a live fetch in flight, closes the channel and joins the thread.
void stop_ai_usage_thread(AiUsageState& state);

}  // namespace cv::app
