#include "sync/sync.hpp"

#include <fstream>
#include <utility>

#include "cv/core/settings.hpp"
#include "cv/json/value.hpp"
#include "cv/log.hpp"
#include "cv/product.hpp"
#include "cv/sync/client.hpp"
#include "cv/sync/keys.hpp"
#include "cv/sync/run.hpp"
#include "cv/sync/state.hpp"
#include "cv/sync/url.hpp"
#include "cv/utf8.hpp"
#include "dispatch/send_event.hpp"
#include "kernel/links.hpp"
#include "kernel/state.hpp"
#include "sync/commands.hpp"
#include "sync/config.hpp"
#include "sync/events.hpp"
#include "sync/schedule.hpp"

namespace cv::app {

namespace {

using records::SyncReport;
using records::SyncStatus;

constexpr std::string_view kWindowLabels[] = {"main", "note-popup", "clip-popup"};

SyncState& sync_of(App& app) { return app.module_state<SyncState>(); }

// Changes the status and sends it under one hold of its lock: the command thread and the sync
// loop both change it, and pages must get the changes in the order they were made. Emitting only
// queues the event for the UI thread, so holding the lock across it cannot wait on that thread.
template <class F>
void change_status(App& app, F&& change) {
  sync_of(app).status.with([&](SyncStatus& s) {
    change(s);
    (void)send(app.shell(), events::sync_status, s);
  });
}

std::string trimmed(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(blanks) - first + 1));
}

std::optional<std::string> read_small_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(4096, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) return std::nullopt;
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

// The old own-bucket setup of earlier versions: any JSON value in
// "sync.config". Each step's failure is let go and the next one still runs.
void remove_old_bucket_setup(SyncState& state) {
  {
    auto guard = core::lock_connection(state.shared().db);
    if (!guard) return;
    auto stored = core::get_setting<json::Value>(guard->connection(), kOldBucketConfigKey);
    if (!stored || !*stored) return;
    (void)core::delete_setting(guard->connection(), kOldBucketConfigKey);
    advance_sync_generation(state);
    (void)sync::reset_sync_state(guard->connection());
    (void)core::set_setting(guard->connection(), kSyncNoticeKey, std::string("bucket_removed"));
  }
  (void)state.credentials.delete_secret(kOldBucketSecretEntry);
  (void)state.credentials.delete_secret(kDataKeyEntry);
  log::info(kSyncTarget, "removed the old own-bucket sync setup; sync now uses Corvantis Cloud");
}

bool changed_anything(const SyncReport& r) {
  return r.compacted || r.pulled > 0 || r.pushed > 0 || r.conflicts > 0 || r.pictures_pulled > 0 ||
         r.pictures_pushed > 0;
}

}  // namespace

SyncState::SyncState(std::shared_ptr<AppState> shared_part, SyncServices given)
    : ModuleState(std::move(shared_part)),
      credentials(shared().platform->credentials(), product::kAppIdentifier, stop.get_token()),
      services(std::move(given)) {}

SyncState::~SyncState() { stop_sync(*this); }

void nudge_sync(SyncState& sync, SyncTrigger trigger) {
  sync.trigger.with([trigger](std::optional<rt::Sender<SyncTrigger>>& sender) {
    if (sender) (void)sender->try_send(trigger);
  });
}

std::string debug_text(const SyncReport& r) {
  return "SyncReport { pulled: " + std::to_string(r.pulled) + ", pushed: " + std::to_string(r.pushed) +
         ", conflicts: " + std::to_string(r.conflicts) + ", compacted: " + (r.compacted ? "true" : "false") +
         ", pictures_pulled: " + std::to_string(r.pictures_pulled) +
         ", pictures_pushed: " + std::to_string(r.pictures_pushed) + " }";
}

namespace {

// While sync is off: a build without a sync service says so before anything else.
std::optional<std::string> sync_notice(const std::optional<std::string>& stored) {
  if (!sync::is_sync_service(sync::sync_base_url())) return std::string("no_service");
  return stored;
}

// The status for a configuration as read, with the notice stored while sync is off.
void publish_config(App& app, const cv::expected<SyncConfig, ConfigFailure>& config,
                    const std::optional<std::string>& notice) {
  change_status(app, [&](SyncStatus& s) {
    if (!config) {
      s.state = config.error().keyring ? "keyring" : "error";
      s.keyring = config.error().keyring;
      s.last_error = config.error().text;
      s.last_error_kind = config.error().reason;
      s.waiting_from.clear();
      return;
    }
    s.keyring.reset();
    switch (config->kind) {
      case SyncConfig::Kind::NotConfigured:
        s.state = "disabled";
        s.account.reset();
        s.notice = sync_notice(notice);
        s.last_error.reset();
        s.last_error_kind.reset();
        s.waiting_from.clear();
        break;
      case SyncConfig::Kind::Locked:
        s.state = "locked";
        s.account = config->cloud.account;
        s.notice.reset();
        break;
      case SyncConfig::Kind::Ready:
        if (s.state == "locked" || s.state == "disabled" || s.state == "keyring") s.state = "idle";
        s.account = config->cloud.account;
        s.notice.reset();
        break;
    }
  });
}

std::optional<std::string> stored_notice(SyncState& state) {
  auto guard = core::lock_connection(state.shared().db);
  if (!guard) return std::nullopt;
  auto stored = core::get_setting<std::string>(guard->connection(), kSyncNoticeKey);
  return stored ? std::move(*stored) : std::nullopt;
}

// The first status, from the database alone: start-up must not wait on the keyring, whose
// first read may raise its unlock prompt. A configured device waits for the keyring until
// "cv-sync" has read it.
void publish_first_status(App& app) {
  SyncState& state = sync_of(app);
  bool configured = false;
  if (auto guard = core::lock_connection(state.shared().db)) {
    auto stored = core::get_setting<json::Value>(guard->connection(), kCloudConfigKey);
    configured = !stored || stored->has_value();
  }
  const std::optional<std::string> notice = configured ? std::nullopt : stored_notice(state);
  change_status(app, [&](SyncStatus& s) {
    if (configured) {
      s.state = "keyring";
      s.keyring = "waiting";
    } else {
      s.state = "disabled";
      s.notice = sync_notice(notice);
    }
  });
}

}  // namespace

void publish_sync_status(App& app) {
  SyncState& state = sync_of(app);
  auto config = load_sync_config(state);
  std::optional<std::string> notice;
  if (config && config->kind == SyncConfig::Kind::NotConfigured) notice = stored_notice(state);
  publish_config(app, config, notice);
}

void retry_keyring(App& app) {
  if (!sync_of(app).keyring_held.exchange(false)) return;
  change_status(app, [](SyncStatus& s) {
    if (s.state == "keyring") s.keyring = "waiting";
  });
}

void publish_sync_failure(App& app, const std::string& message, bool transient, std::optional<std::string> kind,
                          std::vector<std::string> waiting_from) {
  change_status(app, [&](SyncStatus& s) {
    s.state = transient ? "offline" : "error";
    s.last_error = message;
    s.last_error_kind = std::move(kind);
    s.waiting_from = std::move(waiting_from);
  });
}

std::optional<std::string> sync_error_kind(const sync::SyncError& error) {
  if (const auto* network = error.get<sync::SyncError::Network>())
    return std::string(network->failure == sync::NetworkFailure::NotTheService ? "notService" : "network");
  if (error.is<sync::SyncError::Credentials>()) return std::string("auth");
  // The status names no values, so a reason whose sentence needs some is said as it is.
  if (auto reason = sync_error_reason(error); reason && reason->values.empty()) return std::move(reason->word);
  return std::nullopt;
}

void publish_sync_success(App& app, const SyncReport& report) {
  const std::int64_t now = std::max<std::int64_t>(wall_time_ms(app), 0);
  change_status(app, [&](SyncStatus& s) {
    s.state = "idle";
    s.last_sync_at = now;
    s.last_error.reset();
    s.last_error_kind.reset();
    s.waiting_from.clear();
    s.last_report = report;
  });
}

std::string sync_device_name(const std::filesystem::path& hostname_file, const EnvLookup& env) {
  if (auto text = read_small_file(hostname_file)) {
    if (std::string name = trimmed(*text); !name.empty()) return name;
  }
  for (std::string_view variable : {"COMPUTERNAME", "HOSTNAME"}) {
    if (auto value = env(variable); value && utf8::is_valid(*value)) return std::move(*value);
  }
  return "device";
}

std::chrono::seconds sync_interval(App& app) {
  for (std::string_view label : kWindowLabels) {
    if (app.shell().window_question(label, shell::WindowQuestion::visible).value_or(false))
      return std::chrono::seconds(60);
  }
  return std::chrono::seconds(300);
}

PassOutcome sync_pass(App& app) {
  SyncState& sync = sync_of(app);
  AppState& state = sync.shared();
  // Asking again would raise the prompt the user dismissed; they ask to try again.
  if (sync.keyring_held) return {};
  auto config = load_sync_config(sync);
  if (!config && config.error().keyring) {
    log::warn(kSyncTarget, "sync waits for the keyring",
              {{"keyring", *config.error().keyring}, {"error", config.error().text}});
    publish_config(app, config, std::nullopt);
    return {};
  }
  if (!config) return {PassOutcome::Kind::Failed, false, std::move(config.error().text), {}, config.error().reason};
  if (config->kind != SyncConfig::Kind::Ready) {
    publish_sync_status(app);
    return {};
  }
  sync::SyncClient client(config->cloud.endpoint, config->account, {}, sync.stop.get_token());
  change_status(app, [](SyncStatus& s) { s.state = "syncing"; });

  sync::EngineContext context{
      .root = sync::key_root(""),
      .store = client,
      .data_key = config->data_key,
      .device_id = state.device_id,
      .device_name = sync_device_name(sync.services.hostname_file, sync.services.env),
      .pictures_dir = state.data_dir / "note-images",
      .now_ms = [clock = state.wall_clock] { return std::max<std::int64_t>(clock->now_ms(), 0); },
      .generation = config->generation,
      .current_generation = [&sync] { return sync.generation.load(); }};

  sync::SyncReport done;
  auto ran = sync::run_sync(context, state.db, state.clock, &done);
  // A failure of a pass that was overtaken (a token or account replaced under
  // it) says nothing about the new configuration.
  if (context.superseded()) return {PassOutcome::Kind::Superseded, false, {}, done};
  if (!ran) {
    const bool transient = ran.error().is<sync::SyncError::Network>() || ran.error().is<sync::SyncError::Storage>();
    // What it applied before it failed is in the notes table: the pages hear of it.
    return {PassOutcome::Kind::Failed, transient, ran.error().text(), done, sync_error_kind(ran.error())};
  }
  if (std::holds_alternative<sync::Superseded>(*ran)) return {PassOutcome::Kind::Superseded, false, {}, done};
  auto& result = std::get<sync::RunResult>(*ran);
  // A device's changes that the service did not give are a passing trouble of the service: the
  // pass tries again with the back-off, and says whose changes wait.
  if (!result.waiting.empty()) {
    std::vector<std::string> from;
    for (const auto& w : result.waiting) from.push_back(w.device_name);
    return {
        PassOutcome::Kind::Failed, true, sync::waiting_text(result.waiting), result.report, "waiting", std::move(from)};
  }
  return {PassOutcome::Kind::Ran, false, {}, result.report};
}

void start_sync(App& app) {
  if (app.state_of<SyncState>() == nullptr) return;
  publish_first_status(app);
  // What touches the keyring runs on "cv-sync", which may wait for its unlock prompt.
  spawn_sync_thread(app, sync_pass, [](App& running) {
    remove_old_bucket_setup(sync_of(running));
    publish_sync_status(running);
  });
}

void spawn_sync_thread(App& app, std::function<PassOutcome(App&)> pass, std::function<void(App&)> first) {
  SyncState* state = app.state_of<SyncState>();
  if (state == nullptr) return;
  auto [sender, receiver] = rt::channel<SyncTrigger>();
  state->trigger.with([&](auto& slot) { slot = std::move(sender); });
  // std::function copies what it holds; the receiver goes along by pointer.
  auto triggers = std::make_shared<rt::Receiver<SyncTrigger>>(std::move(receiver));
  auto thread = rt::spawn_named_thread("cv-sync", [&app, handle = app.state_handle_of<SyncState>(), triggers,
                                                   pass = std::move(pass), first = std::move(first)] {
    if (first) first(app);
    sync_loop(app, handle, std::move(*triggers), pass);
  });
  if (thread) state->thread.with([&](auto& slot) { slot = std::move(*thread); });
}

namespace {

// The pages hear of the notes and pictures a pass applied, whatever its end.
void announce_what_arrived(App& app, const records::SyncReport& report) {
  if (report.pulled > 0 || report.pictures_pulled > 0)
    app.links().notes_arrived(report.pulled > 0, report.pictures_pulled > 0);
}

}  // namespace

void sync_loop(App& app, std::weak_ptr<SyncState> handle, rt::Receiver<SyncTrigger> triggers,
               const std::function<PassOutcome(App&)>& pass) {
  std::shared_ptr<rt::Clock> clock;
  std::stop_token stop;
  {
    const std::shared_ptr<SyncState> state = handle.lock();
    if (!state) return;
    state->thread_id = std::this_thread::get_id();
    clock = state->services.monotonic;
    stop = state->stop.get_token();
  }
  using Kind = SyncLoopEvent::Kind;
  SyncSchedule schedule{.deadline = clock->now() + kFirstSyncDelay};
  for (;;) {
    const SyncInstant waited_from = clock->now();
    auto trigger = triggers.recv_until(*clock, schedule.deadline);
    if (stop.stop_requested()) return;
    if (!trigger && trigger.error() == rt::ChannelError::Disconnected) return;
    if (trigger && *trigger == SyncTrigger::Changed) {
      schedule = next_deadline(schedule, {.kind = Kind::Changed}, waited_from);
      continue;
    }
    if (trigger && *trigger == SyncTrigger::Shown) {
      schedule = next_deadline(schedule, {.kind = Kind::Shown}, waited_from);
      continue;
    }

    // Holds the state only while it runs a pass.
    const std::shared_ptr<SyncState> state = handle.lock();
    if (!state) return;
    schedule.last_run = clock->now();
    const PassOutcome outcome = pass(app);
    // Leaving: what a stopped request answered is news for nobody.
    if (stop.stop_requested()) return;
    const SyncInstant now = clock->now();
    switch (outcome.kind) {
      case PassOutcome::Kind::NotReady:
        schedule = next_deadline(schedule, {.kind = Kind::NotReady, .interval = sync_interval(app)}, now);
        break;
      case PassOutcome::Kind::Superseded:
        announce_what_arrived(app, outcome.report);
        publish_sync_status(app);
        schedule = next_deadline(schedule, {.kind = Kind::NotReady, .interval = sync_interval(app)}, now);
        break;
      case PassOutcome::Kind::Failed:
        log::warn(kSyncTarget, "sync failed", {{"transient", outcome.transient}, {"error", outcome.message}});
        // What the pass applied before it stopped is in the notes table all the same.
        announce_what_arrived(app, outcome.report);
        publish_sync_failure(app, outcome.message, outcome.transient, outcome.error_kind, outcome.waiting_from);
        schedule = next_deadline(schedule, {.kind = Kind::Failed, .transient = outcome.transient}, now);
        break;
      case PassOutcome::Kind::Ran:
        if (changed_anything(outcome.report))
          log::info(kSyncTarget, "sync ok", {{"report", debug_text(outcome.report)}});
        announce_what_arrived(app, outcome.report);
        publish_sync_success(app, outcome.report);
        schedule = next_deadline(schedule, {.kind = Kind::Ran, .interval = sync_interval(app)}, now);
        break;
    }
  }
}

void stop_sync(SyncState& sync) {
  sync.stop.request_stop();
  sync.trigger.with([](auto& sender) { sender.reset(); });
  std::optional<rt::Thread> thread = sync.thread.with([](auto& slot) { return std::exchange(slot, std::nullopt); });
  // The thread itself may hold the last handle on the state: it cannot wait for itself.
  if (thread && thread->joinable() && sync.thread_id.load() != std::this_thread::get_id()) (void)thread->join();
}

}  // namespace cv::app
