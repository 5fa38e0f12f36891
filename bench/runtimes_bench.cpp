// The versions tab on this machine and on a fixture home: one detection with
// the real sh probe over this program's search path, and the cards of the
// nine languages over a home with all four managers, where nvm holds 20 node
// versions of 2,000 files each (the cards sum every installed folder).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "cv/runtimes/probe_script.hpp"
#include "cv/runtimes/state.hpp"
#include "cv/runtimes/system.hpp"
#include "cv/runtimes/terminal_env.hpp"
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

// The versions tab over a home holding rustup with two toolchains of about
// 58,500 files each, as stable and nightly with their documentation are.
struct ToolchainHome {
  cv::runtimes::testing::TempHome home;
  std::size_t files = 0;
  std::shared_ptr<cv::runtimes::RuntimesState> state;

  ToolchainHome() {
    // The test run of every benchmark needs no more than the shape.
    const std::size_t per_toolchain = std::getenv("CV_BENCH_SMOKE") != nullptr ? 500 : 58500;
    files = cv::runtimes::testing::build_rustup_toolchains(home.path, per_toolchain);
    const std::string home_text = home.path.string();
    const cv::runtimes::EnvLookup env = [home_text](std::string_view name) -> std::optional<std::string> {
      if (name == "HOME") return home_text;
      if (name == "SHELL") return std::string("/bin/bash");
      return std::nullopt;
    };
    // As the program keeps it: the shell's start-up files are read once and again only when one changes.
    auto terminal = std::make_shared<cv::runtimes::TerminalEnvCache>(
        [](const std::filesystem::path& shell) { return cv::runtimes::read_terminal_env(shell); });
    cv::runtimes::RuntimesServices services;
    services.detect = [env, probe = cv::runtimes::terminal_probe(env, {}, cv::runtimes::kTerminalReadLimit, terminal)] {
      return cv::runtimes::detect_system(env, probe, cv::runtimes::back_end_detectors());
    };
    services.now_ms = [] { return std::int64_t{0}; };
    state = cv::runtimes::runtimes_state_new(std::move(services));
  }

  // What runtimes_scan answers, and the bytes of the two toolchains on the Rust card.
  std::uint64_t scan(bool force) {
    const auto system = force ? cv::runtimes::rescan_runtimes(*state) : cv::runtimes::runtimes_system(*state, false);
    std::uint64_t bytes = 0;
    for (const auto& card : cv::runtimes::list_runtimes(*system))
      if (card.id == "rust")
        for (const auto& v : card.installed) bytes += v.bytes;
    return bytes;
  }
};

// Scans after a first one, cached or forced, with the fixture's size beside the figure.
void scans_with_two_rustup_toolchains(benchmark::State& state, bool force, const char* goal) {
  ToolchainHome fixture;
  (void)fixture.scan(true);
  std::uint64_t bytes = 0;
  for (auto _ : state) bytes = fixture.scan(force);
  state.counters["files"] = static_cast<double>(fixture.files);
  state.counters["rust_MB"] = static_cast<double>(bytes) / (1 << 20);
  state.SetLabel(goal);
}

// A visit of the tab opens with a scan from the cached detection: the sizes of
// unchanged toolchain folders are not measured again.
void BM_CachedScanWithTwoRustupToolchains(benchmark::State& state) {
  scans_with_two_rustup_toolchains(state, false, "goal: under 50 ms");
}
BENCHMARK(BM_CachedScanWithTwoRustupToolchains)->Unit(benchmark::kMillisecond);

// A forced scan detects again, and a new detection measures every folder.
void BM_ForcedScanWithTwoRustupToolchains(benchmark::State& state) {
  scans_with_two_rustup_toolchains(state, true, "goal: under 1500 ms");
}
BENCHMARK(BM_ForcedScanWithTwoRustupToolchains)->Unit(benchmark::kMillisecond)->Iterations(cv::bench::iterations(5));

}  // namespace

BENCHMARK_MAIN();
