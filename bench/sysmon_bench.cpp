// The system monitor: one pass of "cv-sysmon" without its 200 ms wait (a
// sample of this machine's /proc, the tray update into the headless shell
// with the bar key unchanged) and the drawing of its icon.
#include <benchmark/benchmark.h>

#include "cv/core/db.hpp"
#include "cv/platform/linux/proc_system_info.hpp"
#include "cv/shell/headless/headless_shell.hpp"
#include "kernel/program.hpp"
#include "sysmon/sysmon.hpp"
#include "sysmon/sysmon_tray.hpp"

namespace {

using namespace cv::app;

void BM_SysmonPass(benchmark::State& state) {
  cv::shell::ShellOptions o;
  o.app_identifier = "dev.corvantis.sysmonbench";
  o.app_name = "System monitor bench";
  cv::shell::headless::HeadlessShell shell(o);
  cv::rt::Runtime runtime{cv::rt::RuntimeOptions{1, 1}};
  App app(shell, runtime);
  ProgramServices services;
  services.platform = std::make_unique<cv::platform::Platform>(
      nullptr, nullptr, nullptr, std::make_unique<cv::platform::linux_desktop::ProcSystemInfo>());
  // The clock stands still and the sleep returns at once: the pass without its wait.
  auto clock = std::make_shared<cv::rt::ManualClock>();
  services.sysmon.pacing = {clock, [](cv::rt::Clock::Duration) {}};
  manage_program(app, std::move(*cv::core::Database::open(":memory:", {})), "bench", "/tmp", std::move(services));
  SysmonState& s = app.module_state<SysmonState>();
  const cv::records::Shown shown{true, true, true};
  // The bars of the pass before; the load of this machine barely moves them.
  update_sysmon_tray(app, s, shown, refresh_sysmon_snapshot(s));
  for (auto _ : state) {
    const cv::records::SysmonLoad load = refresh_sysmon_snapshot(s);
    update_sysmon_tray(app, s, shown, load);
  }
  (void)shell.take_tray_calls();
  state.SetLabel("sample and tray update, three metrics (goal: under 200 us)");
}
BENCHMARK(BM_SysmonPass)->Unit(benchmark::kMicrosecond);

void BM_DrawSysmonIcon(benchmark::State& state) {
  const std::vector<std::optional<double>> bars = {12.0, 54.0, 90.0};
  for (auto _ : state) benchmark::DoNotOptimize(draw_sysmon_icon(bars));
  state.SetLabel("three bars (goal: under 20 us)");
}
BENCHMARK(BM_DrawSysmonIcon)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
