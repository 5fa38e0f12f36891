// The versions tab on this machine and on a fixture home: one detection with
// the real sh probe over this program's search path, and the cards of the
// nine languages over a home with all four managers, where nvm holds 20 node
// versions of 2,000 files each (the cards sum every installed folder).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "cv/runtimes/probe_script.hpp"
#include "cv/runtimes/system.hpp"
#include "manager_fixture.hpp"
#include "smoke.hpp"

namespace {

void BM_DetectSystemWithTheShProbe(benchmark::State& state) {
  const auto env = cv::runtimes::process_env();
  const auto probe = cv::runtimes::sh_probe();
  std::size_t tools = 0;
  for (auto _ : state) {
    auto system = cv::runtimes::detect_system(env, probe, {});
    tools = system->probe.tools.size();
    benchmark::DoNotOptimize(system);
  }
  state.counters["tools"] = static_cast<double>(tools);
}
BENCHMARK(BM_DetectSystemWithTheShProbe)->Unit(benchmark::kMillisecond)->Iterations(cv::bench::iterations(5));

// What a forced scan of the tab costs on this machine: the user's shell read
// for a new terminal's PATH, the probe over it, the back ends and the cards.
void forced_scan(benchmark::State& state) {
  const auto env = cv::runtimes::process_env();
  const auto probe = cv::runtimes::terminal_probe(env);
  const auto detectors = cv::runtimes::back_end_detectors();
  std::size_t cards = 0;
  for (auto _ : state) {
    const auto system = cv::runtimes::detect_system(env, probe, detectors);
    cards = cv::runtimes::list_runtimes(*system).size();
    benchmark::DoNotOptimize(system);
  }
  state.counters["cards"] = static_cast<double>(cards);
}

void BM_ForcedScanOfThisMachine(benchmark::State& state) {
  forced_scan(state);
  state.SetLabel("goal: under 1000 ms");
}
BENCHMARK(BM_ForcedScanOfThisMachine)->Unit(benchmark::kMillisecond)->Iterations(cv::bench::iterations(5));

// The same with a deno first on PATH that never answers: it costs its own limit, no more.
void BM_ForcedScanWithOneToolHanging(benchmark::State& state) {
  cv::runtimes::testing::TempHome dir;
  const auto deno = dir.path / "deno";
  std::ofstream(deno) << "#!/bin/sh\nexec sleep 30\n";
  std::filesystem::permissions(deno, std::filesystem::perms::owner_all);
  const char* old = std::getenv("PATH");
  const std::string saved = old ? old : "";
  ::setenv("PATH", (dir.path.string() + ":" + saved).c_str(), 1);
  forced_scan(state);
  ::setenv("PATH", saved.c_str(), 1);
  state.SetLabel("goal: under " + std::to_string(cv::runtimes::kToolVersionLimit.count() + 500) + " ms");
}
BENCHMARK(BM_ForcedScanWithOneToolHanging)->Unit(benchmark::kMillisecond)->Iterations(cv::bench::iterations(3));

void BM_ListRuntimesOverAFixtureHome(benchmark::State& state) {
  cv::runtimes::testing::TempHome home;
  const auto found = cv::runtimes::testing::build_manager_home(home.path, {20, 2000});
  const cv::runtimes::ProbeRunner probe = [&](const std::filesystem::path&, const std::string&) { return found; };
  const cv::runtimes::EnvLookup env = [&](std::string_view name) -> std::optional<std::string> {
    if (name == "HOME") return home.path.string();
    return std::nullopt;
  };
  const auto system = cv::runtimes::detect_system(env, probe, cv::runtimes::back_end_detectors());
  std::size_t installed = 0;
  for (auto _ : state) {
    const auto cards = cv::runtimes::list_runtimes(*system);
    installed = 0;
    for (const auto& card : cards) installed += card.installed.size();
    benchmark::DoNotOptimize(cards);
  }
  state.counters["managers"] = static_cast<double>(system->managers.size());
  state.counters["installed"] = static_cast<double>(installed);
}
BENCHMARK(BM_ListRuntimesOverAFixtureHome)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
