// Sync figures: deriving the key-encryption key at the costs of a new keyring
// (goal: under 400 ms), and sealing, opening and reading back a snapshot of
// 10,000 notes of 2 KiB each (goal: under 150 ms).
#include <benchmark/benchmark.h>

#include "cv/sync/envelope.hpp"
#include "cv/sync/keyring.hpp"
#include "cv/sync/records.hpp"

namespace {

using namespace cv::sync;

void DeriveKeyAtSetUpCosts(benchmark::State& state) {
  const Bytes salt = random_bytes(16);
  for (auto _ : state) {
    auto key = derive_key("correct horse battery staple", salt, KdfParams{65536, 3, 1});
    if (!key) state.SkipWithError(key.error().text().c_str());
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(DeriveKeyAtSetUpCosts)->Unit(benchmark::kMillisecond);

Snapshot ten_thousand_notes() {
  Snapshot s{"0190a5e2-7c3b-7000-8000-000000000001", {}, {}};
  s.cursors["0190a5e2-7c3b-7000-8000-000000000002"] = "v1/log/0190a5e2-7c3b-7000-8000-000000000002/00000000000000000042";
  std::string body;
  while (body.size() < 2048) body += "- [ ] a line of a note, with \"quotes\", a tab\tand é\n";
  body.resize(2048);
  for (int i = 0; i < 10'000; ++i) {
    char id[40];
    std::snprintf(id, sizeof id, "0190a5e2-7c3b-7000-8000-%012d", i);
    s.ops.push_back({id, "1765800000000-000000-0190a5e2-7c3b-7000-8000-000000000001", std::nullopt, "Note " + std::to_string(i),
                     body, i % 7 == 0, 1765800000000, 1765800000000 + i, std::nullopt, std::nullopt});
  }
  return s;
}

void SnapshotSealOpenRead(benchmark::State& state) {
  const Key data_key = Key::random();
  const std::string object_key = "v1/snapshots/1765800000000-000000-0190a5e2-7c3b-7000-8000-000000000001";
  const std::string payload = cv::json::to_json(ten_thousand_notes());
  for (auto _ : state) {
    auto sealed = seal_object(data_key, object_key, as_bytes(payload));
    auto opened = open_object(data_key, object_key, *sealed);
    auto snapshot = cv::json::from_json<Snapshot>(as_text(*opened));
    if (!snapshot || snapshot->ops.size() != 10'000) state.SkipWithError("the snapshot did not read back");
    benchmark::DoNotOptimize(snapshot);
  }
  state.counters["payload_MiB"] = static_cast<double>(payload.size()) / (1024.0 * 1024.0);
}
BENCHMARK(SnapshotSealOpenRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
