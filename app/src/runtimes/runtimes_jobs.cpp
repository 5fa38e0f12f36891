#include "runtimes/runtimes_jobs.hpp"

#include <malloc.h>

#include <algorithm>
#include <utility>

#include "cv/env.hpp"
#include "cv/json/codec.hpp"
#include "cv/log.hpp"
#include "cv/platform/linux/environment_file_path_store.hpp"
#include "cv/runtimes/output_text.hpp"
#include "cv/runtimes/shell_hook.hpp"
#include "cv/runtimes/system.hpp"
#include "dispatch/send_event.hpp"
#include "kernel/state.hpp"
#include "runtimes/events.hpp"

namespace cv::app {

namespace {

using records::RuntimeJob;
using runtimes::RuntimesError;
using runtimes::RuntimesState;

bool is_bar_char(char c) {
  return (c >= '0' && c <= '9') || c == ' ' || c == '#' || c == '%' || c == '-' || c == '.' || c == '=' || c == '>';
}

// The first `n` characters of UTF-8 text.
std::string_view first_chars(std::string_view text, std::size_t n) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // inside a character
    if (chars++ == n) return text.substr(0, i);
  }
  return text;
}

// Emission failures are nobody's business: the record stays readable.
void emit_job(App& app, const RuntimeJob& job) { (void)send(app.shell(), events::runtimes_job, job); }
void emit_changed(App& app) { (void)send(app.shell(), events::runtimes_changed); }

// Finishes the record with the outcome and answers a copy of it.
std::optional<RuntimeJob> finish_job(RuntimesState& state, const runtimes::Result<>& outcome) {
  return state.current_job.with([&](std::optional<RuntimeJob>& job) -> std::optional<RuntimeJob> {
    if (!job) return std::nullopt;
    job->running = false;
    if (outcome) job->percent = 100.0f;
    else if (outcome.error().is<RuntimesError::Cancelled>()) job->cancelled = true;
    else {
      job->error = outcome.error().text();
      if (auto refused = runtimes::refusal_of(outcome.error()); refused && refused->second.empty())
        job->reason = std::string(json::to_text(refused->first));
      if (const auto* failed = outcome.error().get<RuntimesError::Failed>()) job->signal = failed->signal;
    }
    return *job;
  });
}

void log_end(const RuntimeJob& job, const runtimes::Result<>& outcome) {
  if (outcome) {
    log::info(kRuntimesTarget, "version change done", {{"lang", job.lang}, {"action", job.action}});
  } else {
    log::warn(kRuntimesTarget, "version change failed",
              {{"lang", job.lang}, {"action", job.action}, {"error", outcome.error().text()}});
  }
}

rt::Task<void> warm_up(App& app, std::weak_ptr<RuntimesModuleState> handle, rt::Clock::Instant due) {
  co_await app.runtime().sleep_until(due);
  std::shared_ptr<runtimes::RuntimesState> runtimes;
  if (const std::shared_ptr<RuntimesModuleState> state = handle.lock()) runtimes = state->library;
  if (!runtimes) co_return;
  // A command that asked first has detected already; then this reuses its detection.
  auto job = [runtimes] { (void)runtimes::runtimes_system(*runtimes, false); };
  // Named, not a temporary of the co_await: g++ 12 destroys such temporaries' captures twice.
  (void)co_await app.runtime().spawn_blocking(std::move(job));
  // This detection is the last of start-up's work. What start-up freed (the context's tables, the
  // pages' files, the probes' output) glibc keeps in its arenas: giving it back here took 1.5 MiB
  // off the program's private memory at rest.
  ::malloc_trim(0);
}

runtimes::RuntimesServices with_wall_clock(runtimes::RuntimesServices services,
                                           const std::shared_ptr<const WallClock>& wall) {
  services.now_ms = [wall] { return wall->now_ms(); };
  return services;
}

}  // namespace

RuntimesModuleState::RuntimesModuleState(std::shared_ptr<AppState> shared_part, runtimes::RuntimesServices services)
    : ModuleState(std::move(shared_part)),
      library(runtimes::runtimes_state_new(with_wall_clock(std::move(services), shared().wall_clock))),
      jobs(library->job_control) {}

runtimes::RuntimesServices program_runtimes_services() {
  runtimes::RuntimesServices services;
  const EnvLookup env = cv::process_env();
  // Before a System exists the probe reads the folders from this process's own variables.
  auto stored = [env](const std::filesystem::path& home) {
    platform::linux_desktop::EnvironmentFilePathStore store(
        platform::linux_desktop::user_path_file(home, env("XDG_CONFIG_HOME").value_or("")));
    auto value = store.read();
    return value ? std::move(value->text) : std::string();
  };
  // One for the program's life: the user's shell runs its start-up files once, and again only
  // when one of them changes.
  auto terminal = std::make_shared<runtimes::TerminalEnvCache>(
      [](const std::filesystem::path& shell) { return runtimes::read_terminal_env(shell); });
  services.detect = [env,
                     probe = runtimes::terminal_probe(env, std::move(stored), runtimes::kTerminalReadLimit, terminal)] {
    return runtimes::detect_system(env, probe, runtimes::back_end_detectors());
  };
  services.forget_terminal = [terminal] { terminal->forget(); };
  services.user_path = [](const runtimes::System& system) -> std::unique_ptr<platform::UserPathStore> {
    const auto config = system.probe.vars.find("XDG_CONFIG_HOME");
    return std::make_unique<platform::linux_desktop::EnvironmentFilePathStore>(platform::linux_desktop::user_path_file(
        system.home(), config != system.probe.vars.end() ? std::string_view(config->second) : std::string_view()));
  };
  return services;
}

RuntimesJobs::~RuntimesJobs() { stop_runtimes_jobs(*this); }

void apply_job_line(RuntimeJob& job, std::string_view line) {
  // mise counts bytes ("3.3/25.2 MB") where other tools print a percentage.
  if (const auto percent = runtimes::parse_percent(line)) job.percent = *percent;
  else if (const auto done = runtimes::parse_byte_progress(line)) job.percent = *done;
  bool bar = true;
  for (const char c : line) bar = bar && is_bar_char(c);
  if (!bar) job.line = std::string(first_chars(line, kJobLineChars));
}

runtimes::Result<> start_job(App& app, const std::shared_ptr<RuntimesState>& shared, RuntimesJobs& jobs,
                             std::string lang, std::string action, std::string version, std::optional<std::string> from,
                             std::vector<runtimes::ToolCommand> commands) {
  RuntimesState& state = *shared;
  const std::int64_t started_at = std::max<std::int64_t>(0, state.services.now_ms());
  const auto recorded = state.current_job.with([&](std::optional<RuntimeJob>& job) -> std::optional<RuntimeJob> {
    if (job && job->running) return std::nullopt;
    job = RuntimeJob{lang, action, version, true, std::nullopt, "", std::nullopt, false, started_at, from};
    // A cancel from before this job is not for it; from now on every cancel is.
    state.job_control->cancel.store(false);
    return *job;
  });
  if (!recorded)
    return cv::unexpected(
        RuntimesError::Invalid{"another version change is still running", runtimes::Refusal::JobRunning});
  emit_job(app, *recorded);
  log::info(kRuntimesTarget, "version change started", {{"lang", lang}, {"action", action}, {"version", version}});

  std::error_code failed;
  jobs.thread.with([&](std::optional<rt::Thread>& slot) {
    // The previous job's thread has finished its record; it ends at once.
    if (slot) (void)slot->join();
    slot.reset();
    // The state goes with the thread, so what it writes to outlives it.
    auto body = [&app, &jobs, held = shared, list = std::move(commands)]() mutable {
      job_thread(app, held, jobs, std::move(list));
    };
    auto thread = jobs.spawn("cv-runtimes", std::move(body));
    if (thread) slot = std::move(*thread);
    else failed = thread.error();
  });
  if (!failed) return {};

  const runtimes::Result<> outcome = cv::unexpected(runtimes::io_error_to_runtimes(failed));
  if (auto finished = finish_job(state, outcome)) {
    log_end(*finished, outcome);
    emit_job(app, *finished);
  }
  emit_changed(app);
  return outcome;
}

void job_thread(App& app, const std::shared_ptr<RuntimesState>& state, RuntimesJobs& jobs,
                std::vector<runtimes::ToolCommand> commands) {
  const rt::Clock& clock = *state->services.monotonic;
  // The first progress event comes no sooner than one spacing after this.
  rt::Clock::Instant last_event = clock.now();
  const auto on_line = [&](std::string_view line) {
    // Read before the record changes, so that whoever sees the change knows
    // which time this line counts at.
    const auto now = clock.now();
    const auto copy = state->current_job.with([&](std::optional<RuntimeJob>& job) -> std::optional<RuntimeJob> {
      if (!job) return std::nullopt;
      apply_job_line(*job, line);
      return *job;
    });
    if (!copy || now - last_event <= kJobEventSpacing) return;
    last_event = now;
    emit_job(app, *copy);
  };

  runtimes::Result<> outcome;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (jobs.before_command) jobs.before_command(i);
    auto ran = runtimes::run_job_command(*state->job_control, commands[i], on_line, jobs.pacing);
    if (!ran) {
      outcome = cv::unexpected(std::move(ran.error()));
      break;
    }
  }
  commands.clear();

  // The detection from before the change says where the hook lives.
  const auto before = runtimes::runtimes_system(*state, false);
  if (outcome && runtimes::auto_apply_status(*before)) {
    const std::int64_t now = std::max<std::int64_t>(0, state->services.now_ms());
    if (auto marked = runtimes::mark_changed(*before, std::to_string(now)); !marked)
      log::warn(kRuntimesTarget, "could not mark the version change for open terminals",
                {{"error", marked.error().text()}});
  }

  // At exit nobody waits for the machine's new state.
  if (!jobs.leaving.load()) {
    if (state->services.forget_terminal) state->services.forget_terminal();
    (void)runtimes::rescan_runtimes(*state);
  }
  runtimes::clear_version_caches(*state);
  const auto finished = finish_job(*state, outcome);
  if (!finished) return;
  log_end(*finished, outcome);
  emit_job(app, *finished);
  emit_changed(app);
}

void stop_runtimes_jobs(RuntimesJobs& jobs) {
  jobs.leaving.store(true);
  runtimes::cancel_job(*jobs.control);
  auto thread = jobs.thread.with([](std::optional<rt::Thread>& slot) { return std::exchange(slot, std::nullopt); });
  if (thread) (void)thread->join();
}

void start_runtimes_warm_up(App& app, rt::Clock::Duration delay) {
  const rt::Clock::Instant due = app.runtime().clock().now() + delay;
  (void)app.runtime().spawn(
      [&app, handle = app.state_handle_of<RuntimesModuleState>(), due] { return warm_up(app, handle, due); });
}

}  // namespace cv::app
