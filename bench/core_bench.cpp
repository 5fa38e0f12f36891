// Storage core figures: a settings write and read on a real database file,
// and issuing clock values.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "cv/core/clock.hpp"
#include "cv/core/db.hpp"
#include "cv/core/settings.hpp"

namespace {

void SettingRoundTrip(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / "cv-bench-settings";
  // The folder has a fixed name, so files left by a run that was cut short are cleared before the
  // database is opened.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  auto db = cv::core::Database::open(dir / "corvantis.db", {});
  if (!db) {
    state.SkipWithError(db.error().text().c_str());
    return;
  }
  std::int64_t i = 0;
  for (auto _ : state) {
    // The guard is taken and released on each pass, so the figure includes locking the connection
    // as well as the write and the read.
    auto guard = cv::core::lock_connection(*db);
    auto& c = guard->connection();
    (void)cv::core::set_setting(c, "bench.value", ++i);
    auto v = cv::core::get_setting<std::int64_t>(c, "bench.value");
    benchmark::DoNotOptimize(v);
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(SettingRoundTrip)->Unit(benchmark::kMicrosecond);

void HybridClockNow10k(benchmark::State& state) {
  cv::core::HybridClock clock("0190a3c2-7e4b-7000-8000-000000000001");
  for (auto _ : state) {
    // One iteration issues 10,000 values, so a reported 1000 µs would mean 100 ns for each.
    for (int i = 0; i < 10'000; ++i) benchmark::DoNotOptimize(clock.now());
  }
}
BENCHMARK(HybridClockNow10k)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
