// The application side of sync at run time: the status the pages show, the
// wake-up of the loop, the account's secrets, the configuration generation and
// the thread "cv-sync" that runs every pass.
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
#include <vector>

#include "cv/env.hpp"
#include "cv/records/sync.hpp"
#include "cv/rt/channel.hpp"
#include "cv/rt/clock.hpp"
#include "cv/rt/thread.hpp"
#include "cv/sync/error.hpp"
#include "kernel/app.hpp"
#include "kernel/module.hpp"
#include "kernel/state_guard.hpp"
#include "sync/credentials.hpp"

namespace cv::app {

inline constexpr std::string_view kSyncTarget = "corvantis_lib::sync";

// The one-byte wake-up of the sync loop.
enum class SyncTrigger : std::uint8_t {
  Changed = 0,
  Shown = 1,
  Now = 2,
};

// What the program hands sync; tests hand a manual monotonic clock and their
// own device-name sources.
struct SyncServices {
  std::shared_ptr<rt::Clock> monotonic = std::make_shared<rt::SteadyClock>();
  std::filesystem::path hostname_file = "/etc/hostname";
  EnvLookup env = process_env();
};

// The sync module's state.
struct SyncState final : ModuleState {
  // The secrets are kept in the shared platform bundle's credential store.
  SyncState(std::shared_ptr<AppState> shared_part, SyncServices given);
  SyncState(const SyncState&) = delete;
  SyncState& operator=(const SyncState&) = delete;
  // Stops the thread if nobody did.
  ~SyncState();

  Guarded<records::SyncStatus> status{records::SyncStatus{"disabled", {}, {}, {}, {}, {}, {}}};
  // Empty until the sync loop runs and installs its sender.
  Guarded<std::optional<rt::Sender<SyncTrigger>>> trigger;
  // Moves with every reset of the engine state and every write or delete of
  // "sync.cloud", always while the database lock is held; a pass reads it with
  // "sync.cloud" and the engine compares it under the same lock, so a pass
  // overtaken by a new configuration writes nothing after it.
  std::atomic<std::uint64_t> generation{0};
  // Asked at exit: ends the request in flight, a wait on the keyring and the loop.
  std::stop_source stop;
  CredentialCache credentials;
  const SyncServices services;
  // Set when the keyring stayed locked or its prompt was dismissed: the loop's own passes
  // then ask the keyring no more (each would raise its prompt again) until the user asks
  // to try again (`sync_now`) or a command reads the configuration.
  std::atomic<bool> keyring_held{false};
  Guarded<std::optional<rt::Thread>> thread;
  std::atomic<std::thread::id> thread_id{};
};

// Wakes the sync loop when it runs; never waits, and a failed send is dropped
// (the loop is already awake or gone).
void nudge_sync(SyncState& sync, SyncTrigger trigger);

// Call with the database lock held, after changing what the generation covers.
inline void advance_sync_generation(SyncState& sync) { sync.generation.fetch_add(1); }

// The functions that take the handle need the module's state (App::state_of),
// except start_sync and spawn_sync_thread, which do nothing without it.

// Recomputes state, account, notice and the keyring's trouble from the stored
// configuration and sends "sync://status".
void publish_sync_status(App& app);
// The user asks to try the keyring again: the loop's passes read it once more
// (its prompt shows again), and the status says it waits for it.
void retry_keyring(App& app);
// After a failed pass: "offline" when transient, else "error".
// `waiting_from` names the devices whose changes wait, with the kind "waiting".
void publish_sync_failure(App& app, const std::string& message, bool transient,
                          std::optional<std::string> kind = std::nullopt, std::vector<std::string> waiting_from = {});
// After a successful pass: "idle", the time and the report.
void publish_sync_success(App& app, const records::SyncReport& report);

struct PassOutcome {
  enum class Kind {
    NotReady,    // sync is off or locked; nothing ran
    Failed,      // `transient`, `message`, and `report` when it got as far as one
    Ran,         // `report`
    Superseded,  // the configuration changed under the pass; it wrote nothing after that
  };
  Kind kind = Kind::NotReady;
  bool transient = false;
  std::string message;
  records::SyncReport report;
  // With Failed: the status's kind of error (SyncStatus::last_error_kind), and
  // with the kind "waiting" the devices whose changes wait.
  std::optional<std::string> error_kind = std::nullopt;
  std::vector<std::string> waiting_from = {};
};

// The kind of error the status names for a failure: "network" or "notService" for a
// service out of reach, "auth" for refused credentials, else the failure's reason
// (sync_error_reason) when it has one.
std::optional<std::string> sync_error_kind(const sync::SyncError& error);

// One pass: the configuration, "syncing", the engine over a client of the
// stored endpoint.
PassOutcome sync_pass(App& app);
// 60 s while any of the program's windows is visible, else 300 s.
std::chrono::seconds sync_interval(App& app);
// The name this device's record carries: "/etc/hostname" trimmed when not
// blank, else COMPUTERNAME, else HOSTNAME (each taken as set, even empty, when
// it is UTF-8), else "device".
std::string sync_device_name(const std::filesystem::path& hostname_file, const EnvLookup& env);
// "SyncReport { pulled: 1, pushed: 0, ... }", as the log shows a report.
std::string debug_text(const records::SyncReport& report);

// Installs the trigger channel, publishes a first status from the database
// alone (a configured device waits for the keyring) and starts "cv-sync",
// which first removes an old own-bucket setup ("sync.config" present as any
// JSON value) and publishes the status read with the keyring, however long
// its unlock prompt stays up. Start-up never waits on the keyring. A thread
// that cannot be started is let go; triggers then go nowhere.
void start_sync(App& app);
// The loop's body with the pass it runs (sync_pass in the program); returns
// when every sender is gone, the stop is asked or the state is gone.
void sync_loop(App& app, std::weak_ptr<SyncState> handle, rt::Receiver<SyncTrigger> triggers,
               const std::function<PassOutcome(App&)>& pass);
// Starts "cv-sync" running `first`, when given, then sync_loop with `pass`.
void spawn_sync_thread(App& app, std::function<PassOutcome(App&)> pass, std::function<void(App&)> first = {});
// At exit: ends a request in flight, closes the channel and joins the thread.
void stop_sync(SyncState& sync);

}  // namespace cv::app
