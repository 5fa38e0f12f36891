// One AI-usage tray update from a view of three providers into the headless
// shell, the ring drawn and the menu built, on the UI thread.
#include <benchmark/benchmark.h>

#include "ai_usage/ai_usage_tray.hpp"
#include "cv/core/db.hpp"
#include "cv/shell/headless/headless_shell.hpp"
#include "kernel/program.hpp"

namespace {

using namespace cv::app;
using cv::records::UsageWindow;

void BM_AiUsageTrayUpdate(benchmark::State& state) {
  cv::shell::ShellOptions o;
  o.app_identifier = "dev.corvantis.aibench";
  o.app_name = "AI tray bench";
  cv::shell::headless::HeadlessShell shell(o);
  cv::rt::Runtime runtime{cv::rt::RuntimeOptions{1, 1}};
  App app(shell, runtime);
  manage_program(app, std::move(*cv::core::Database::open(":memory:", {})), "bench", "/tmp", ProgramServices{});
  AiUsageView view;
  view.tray_enabled = true;
  view.providers = {
      {"claude",
       "Claude",
       "Max",
       {UsageWindow{"five_hour", "five hour", 40.0, 1, {}}, UsageWindow{"weekly", "weekly", 70.0, 2, {}},
        UsageWindow{"weekly_opus", "weekly opus", 12.0, 3, {}}},
       "live",
       0,
       {}},
      {"codex",
       "Codex",
       {},
       {UsageWindow{"five_hour", "5h", 55.0, 4, {}}, UsageWindow{"weekly", "7d", 20.0, 5, {}}},
       "local",
       0,
       {}},
      {"antigravity", "Antigravity", {}, {UsageWindow{"quota_hit", "quota", {}, 6, {}}}, "local", 0, {}},
  };
  view.headline = 55.0;
  view.ring_shows = cv::records::RingChoice{"codex", "five_hour"};
  // The setup step runs on the shell's UI thread, where the update does its work at once; from
  // any other thread it would only be queued for a loop that never drains.
  std::uint64_t version = 0;
  const int ended = shell.run(
      [&](cv::shell::Shell& s) -> cv::expected<void, std::string> {
        for (auto _ : state) update_ai_usage_tray(app, ++version, view);
        s.exit(0);
        return {};
      },
      nullptr);
  if (ended != 0 || !shell.has_tray(kAiTray)) state.SkipWithError("the update did not reach the tray");
  state.SetLabel("three providers, ring drawn (goal: under 1 ms)");
}
BENCHMARK(BM_AiUsageTrayUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
