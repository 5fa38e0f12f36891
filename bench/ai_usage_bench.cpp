// AI-usage figures: a Codex refresh that finds no snapshot, so every one of
// the 20 newest logs (600 KiB each) has its last 512 KiB read and scanned; an
// Antigravity refresh of a 200 MB log whose newest quota hit is near its end
// (goal: kilobytes read, where reading the last 64 MiB whole cost 64 MiB and
// 66 MB of peak memory).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "cv/ai_usage/antigravity.hpp"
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

std::uint64_t bytes_read_by_process() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

void ReadAntigravityUsage200MbLog(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / "cv-bench-antigravity";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const auto log = dir / "cli-2025-01-20.log";
  std::ofstream(log, std::ios::binary) << "Log file created at: 2025/01/20 00:00:01\n";
  {
    // The bulk is a hole in the file: read as bytes all the same, without writing 200 MB.
    const int fd = ::open(log.c_str(), O_WRONLY);
    if (fd < 0 || ::ftruncate(fd, 200'000'000) != 0) state.SkipWithError("cannot make the log");
    if (fd >= 0) ::close(fd);
    std::ofstream out(log, std::ios::binary | std::ios::app);
    out << "\nE0120 09:15:00.000000 4242 client.cc:88] RESOURCE_EXHAUSTED quota\n";
    for (int i = 0; i < 200; ++i) out << "I0120 09:16:00.000000 4242 client.cc:90] request " << i << " ok\n";
  }
  std::uint64_t read = 0;
  for (auto _ : state) {
    const std::uint64_t before = bytes_read_by_process();
    auto usage = cv::ai_usage::read_antigravity_usage(dir);
    read += bytes_read_by_process() - before;
    if (usage.windows.empty()) state.SkipWithError("the hit was not found");
    benchmark::DoNotOptimize(usage);
  }
  state.counters["KiB_read_per_refresh"] =
      static_cast<double>(read) / 1024.0 /
      static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  std::filesystem::remove_all(dir);
}
BENCHMARK(ReadAntigravityUsage200MbLog)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
