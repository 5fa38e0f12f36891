// AI-usage figures: a Codex refresh that finds no snapshot, so every one of
// the 20 newest logs (600 KiB each) has its last 512 KiB read and scanned.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "cv/ai_usage/codex.hpp"

namespace {

void ReadCodexUsageNoSnapshot(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / "cv-bench-codex" / "sessions";
  std::filesystem::remove_all(dir.parent_path());
  // Lines shaped like the logs' own events, none of them a snapshot.
  std::string log;
  for (int i = 0; log.size() < 600 * 1024; ++i) {
    log +=
        R"({"timestamp":"2025-01-15T10:30:)" + std::to_string(10 + i % 50) +
        R"(.123Z","type":"response_item","payload":{"type":"message","role":"assistant","content":[{"type":"output_text","text":"Line )" +
        std::to_string(i) +
        R"( of the answer, with \"quotes\" and ünïcödé."}]}})"
        "\n";
  }
  log.resize(600 * 1024);
  for (int f = 0; f < 20; ++f) {
    const auto folder = dir / "2025" / "01" / std::to_string(10 + f % 5);
    std::filesystem::create_directories(folder);
    std::ofstream(folder / ("rollout-" + std::to_string(f) + ".jsonl"), std::ios::binary) << log;
  }
  for (auto _ : state) {
    auto usage = cv::ai_usage::read_codex_usage(dir);
    if (usage.error != "no_data") state.SkipWithError("a snapshot was found");
    benchmark::DoNotOptimize(usage);
  }
  std::filesystem::remove_all(dir.parent_path());
}
BENCHMARK(ReadCodexUsageNoSnapshot)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
