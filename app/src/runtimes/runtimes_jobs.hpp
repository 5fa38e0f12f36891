// The version-change jobs of the versions tab: one at a time, on the thread
// "cv-runtimes", each a list of manager commands run under the state's one
// control block, with its record in the runtimes state, "runtimes://job" at
// its start, at most every 120 ms while it runs and at its end, then
// "runtimes://changed" after a fresh detection.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cv/records/runtimes.hpp"
#include "cv/rt/thread.hpp"
#include "cv/runtimes/runner.hpp"
#include "cv/runtimes/state.hpp"
#include "kernel/app.hpp"
#include "kernel/module.hpp"
#include "kernel/state_guard.hpp"

namespace cv::app {

inline constexpr std::string_view kRuntimesTarget = "corvantis_lib::runtimes";

// A job's progress events are at least this far apart (exactly this is not enough).
inline constexpr std::chrono::milliseconds kJobEventSpacing{120};
// The longest `line` a job record keeps, in characters.
inline constexpr std::size_t kJobLineChars = 200;

using ThreadSpawner =
    std::function<cv::expected<rt::Thread, std::error_code>(std::string_view name, std::function<void()> body)>;

// The program's runtimes services: detection over this process's environment
// with the sh probe. The wall clock is the shared state's.
runtimes::RuntimesServices program_runtimes_services();

// How long after start-up the machine's runtimes are first detected, in the background.
inline constexpr std::chrono::seconds kRuntimesWarmUpDelay{2};

// Detects the machine's runtimes once, `delay` after now, on the blocking pool, into the runtimes
// module's cache: the probe takes up to a second on a machine with a few version managers, and the
// versions tab's first visit then answers its first scan from the cache instead of waiting for it.
// The delay keeps the probe's processes off the start-up and the first page load.
void start_runtimes_warm_up(App& app, rt::Clock::Duration delay = kRuntimesWarmUpDelay);

// The job thread of the application: started by `start_job`, joined by the
// next start and at exit.
struct RuntimesJobs {
  explicit RuntimesJobs(std::shared_ptr<runtimes::JobControl> job_control) : control(std::move(job_control)) {}
  RuntimesJobs(const RuntimesJobs&) = delete;
  RuntimesJobs& operator=(const RuntimesJobs&) = delete;
  // Stops a job nobody stopped.
  ~RuntimesJobs();

  const std::shared_ptr<runtimes::JobControl> control;
  // How threads are started; tests make it fail.
  ThreadSpawner spawn = [](std::string_view name, std::function<void()> body) {
    return rt::spawn_named_thread(name, std::move(body));
  };
  // How the job's commands are paced (the cancel grace among them).
  runtimes::RunPacing pacing{};
  // Called on the job thread before each command by its index; tests land a
  // cancel between two commands there.
  std::function<void(std::size_t)> before_command;
  // Set at exit: a job that ends then skips the new detection.
  std::atomic<bool> leaving{false};
  Guarded<std::optional<rt::Thread>> thread;
};

// The runtimes module's state: the library's (the detection and its caches, the running job's
// record and its control) and the job thread.
struct RuntimesModuleState final : ModuleState {
  // The library's wall clock is the shared state's.
  RuntimesModuleState(std::shared_ptr<AppState> shared_part, runtimes::RuntimesServices services);

  // Shared with the job thread, which may finish its record while the module's state goes.
  const std::shared_ptr<runtimes::RuntimesState> library;
  RuntimesJobs jobs;
};

// What one output line does to the record: a percentage sets `percent`; a
// line that is not a bar line (only digits, spaces and "#%-.=>") becomes
// `line`, cut to 200 characters.
void apply_job_line(records::RuntimeJob& job, std::string_view line);

// Records a new running job and starts its thread; Invalid "another version
// change is still running" while one runs. The cancel flag is cleared here,
// once, so a cancel from now on ends the job before its next command. When
// the thread cannot start, the record is finished with the system's text,
// both events are sent and the answer is Internal.
runtimes::Result<> start_job(App& app, const std::shared_ptr<runtimes::RuntimesState>& state, RuntimesJobs& jobs,
                             std::string lang, std::string action, std::string version, std::optional<std::string> from,
                             std::vector<runtimes::ToolCommand> commands);

// The body of "cv-runtimes": the commands in order until one fails, a new
// detection, the caches emptied, the record finished, logged and sent.
void job_thread(App& app, const std::shared_ptr<runtimes::RuntimesState>& state, RuntimesJobs& jobs,
                std::vector<runtimes::ToolCommand> commands);

// At exit: cancels a running job as `runtimes_cancel` does and waits for its
// thread, which the runner's grace and kill bound.
void stop_runtimes_jobs(RuntimesJobs& jobs);

}  // namespace cv::app
