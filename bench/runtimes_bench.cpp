// One detection of the versions tab on this machine: the real sh probe over
// this program's search path, with every developer program it finds asked for
// its version. No back ends yet, so no manager's folders are read.
#include <benchmark/benchmark.h>

#include "cv/runtimes/system.hpp"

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
BENCHMARK(BM_DetectSystemWithTheShProbe)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
