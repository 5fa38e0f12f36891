// A version-change job whose command prints 100,000 progress lines: the time
// from its start to "runtimes://changed" and how many "runtimes://job" events
// it sent, which the 120 ms spacing bounds by time / 120 ms + 2.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "cv/shell/headless/headless_shell.hpp"
#include "runtimes/runtimes_jobs.hpp"
#include "smoke.hpp"

namespace {

using namespace cv;

// Each iteration empties the headless shell's record of emitted events, starts one job and polls
// that record until the changed event turns up. Shell, runtime, app and job state are built once
// and serve all iterations, so the emptying is what keeps the changed event of one job from ending
// the wait for the next at once.
void JobOf100000ProgressLines(benchmark::State& state) {
  shell::ShellOptions options;
  options.app_identifier = "org.corvantis.bench";
  options.app_name = "Corvantis";
  shell::headless::HeadlessShell shell{options};
  rt::Runtime runtime{rt::RuntimeOptions{1, 1}};
  app::App app{shell, runtime};
  runtimes::RuntimesServices services;
  services.detect = [] { return std::make_shared<const runtimes::System>(); };
  services.now_ms = [] { return std::int64_t{0}; };
  const auto rs = runtimes::runtimes_state_new(std::move(services));
  app::RuntimesJobs jobs(rs->job_control);
  const runtimes::ToolCommand print = runtimes::tool_command("/bin/sh",
                                                             {"-c", "yes 'Downloading node 45%' | head -n 100000"});
  double events = 0, goal = 0;
  for (auto _ : state) {
    shell.clear_emitted();
    const auto started = std::chrono::steady_clock::now();
    if (!app::start_job(app, rs, jobs, "node", "install", "20.11.1", std::nullopt, {print})) {
      state.SkipWithError("the job did not start");
      break;
    }
    int job_events = 0;
    for (bool changed = false; !changed;) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      // Every poll walks the whole record again, so the count restarts at zero; otherwise events
      // seen by earlier polls would be counted repeatedly.
      job_events = 0;
      for (const auto& e : shell.emitted()) {
        job_events += e.event == "runtimes://job";
        changed = changed || e.event == "runtimes://changed";
      }
    }
    const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    state.SetIterationTime(ms / 1000);
    events = job_events;
    // A job of 600 ms may send at most 600 / 120 + 2 = 7 events. Both figures are overwritten in
    // each iteration, so the counters show the last one.
    goal = ms / 120 + 2;
  }
  state.counters["events"] = events;
  state.counters["events_goal_at_most"] = goal;
}
BENCHMARK(JobOf100000ProgressLines)
    ->UseManualTime()
    ->Iterations(cv::bench::iterations(5))
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
