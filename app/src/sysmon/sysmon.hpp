// The system monitor's part of the application: the sampler and the newest
// sample, the tray it keeps, the metrics shown, and the thread "cv-sysmon"
// that samples every 2 s while a metric is shown and waits without limit
// while none is.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "cv/core/sqlite.hpp"
#include "cv/records/sysmon.hpp"
#include "cv/rt/channel.hpp"
#include "cv/rt/thread.hpp"
#include "cv/sysmon/sampler.hpp"
#include "kernel/app.hpp"
#include "kernel/module.hpp"
#include "kernel/state_guard.hpp"
#include "sysmon/sysmon_tray.hpp"

namespace cv::app {

inline constexpr std::string_view kSysmonTarget = "corvantis_lib::sysmon";
// The longest wait of "cv-sysmon" between two passes while a metric is shown.
inline constexpr std::chrono::milliseconds WAKE_WAIT{2000};
// A sample younger than this serves the commands instead of a new one.
inline constexpr std::chrono::milliseconds SNAPSHOT_MAX_AGE{1500};

// What the program hands the monitor; tests hand a manual clock, a sleep that
// moves it and a longer wait. The cache's age is measured by the same clock.
struct SysmonServices {
  sysmon::SamplerPacing pacing = {};
  std::chrono::milliseconds wake_wait = WAKE_WAIT;
};

struct SysmonWake {};

struct TimedSample {
  rt::Clock::Instant taken;
  records::SysmonLoad load;
};

// The system monitor module's state. Every field behind its own mutex; no two are held at once.
struct SysmonState final : ModuleState {
  // `shown_at_start` as start-up read it.
  SysmonState(std::shared_ptr<AppState> shared, SysmonServices given, records::Shown shown_at_start)
      : ModuleState(std::move(shared)), shown(shown_at_start), services(std::move(given)) {}
  SysmonState(const SysmonState&) = delete;
  SysmonState& operator=(const SysmonState&) = delete;
  // Stops the thread if nobody did.
  ~SysmonState();

  // Made by the first sample; the lock is held for a whole sample.
  Guarded<std::unique_ptr<sysmon::SysmonSampler>> sampler;
  Guarded<std::optional<TimedSample>> last_sample;
  // Only the monitor thread takes it, across a whole tray update.
  Guarded<std::optional<SysmonTray>> tray;
  // Raised by whoever wants the kept tray forgotten without waiting for the
  // monitor; consumed under `tray` when the next update starts.
  std::atomic<bool> forget_tray{false};
  Guarded<std::optional<rt::Sender<SysmonWake>>> wake_tx;
  Guarded<records::Shown> shown;
  // sysmon_set_tray's store and change of `shown` as one step, so that two
  // calls at once cannot store one choice and leave the other in force.
  // Taken before the database lock; nothing else takes it.
  std::mutex set_tray_mutex;
  const SysmonServices services;
  Guarded<std::optional<rt::Thread>> thread;
  std::atomic<std::thread::id> thread_id{};
};

// "sysmon.tray" as the records codec reads it; a missing row, a database
// error or a value it refuses give nothing shown, and nothing is logged.
records::Shown load_sysmon_settings(core::Connection& c);

// A new sample through the state's sampler (made on first use), kept as the newest.
records::SysmonLoad refresh_sysmon_snapshot(SysmonState& monitor);
// The newest sample when it is younger than SNAPSHOT_MAX_AGE, else a new one.
records::SysmonLoad cached_sysmon_snapshot(SysmonState& monitor);

// Starts "cv-sysmon" once the module's state exists; a thread that cannot be started is let go.
void spawn_sysmon_thread(App& app);
// The thread's body, ending when the channel closes or the state is gone.
void sysmon_thread(App& app, std::weak_ptr<SysmonState> handle, rt::Receiver<SysmonWake> wakes);
// Never waits; a failed send is dropped.
void wake_sysmon_thread(SysmonState& state);
// At exit: closes the channel and joins the thread before the state goes.
void stop_sysmon_thread(SysmonState& state);

}  // namespace cv::app
