// Sync figures: deriving the key-encryption key at the costs of a new keyring
// (goal: under 400 ms), sealing, opening and reading back a snapshot of 10,000
// notes of 2 KiB each (goal: under 150 ms), a run with nothing to do against
// the service stand-in (goal: under 2 ms), and a new device's first run from a
// snapshot of 10,000 notes (goal: under 1.5 s).
#include <benchmark/benchmark.h>

#include <optional>

#include "cv/core/db.hpp"
#include "cv/notes/schema.hpp"
#include "cv/sync/client.hpp"
#include "cv/sync/envelope.hpp"
#include "cv/sync/keyring.hpp"
#include "cv/sync/keys.hpp"
#include "cv/sync/records.hpp"
#include "cv/sync/run.hpp"
#include "cv/testing/sync_service_stand_in.hpp"
#include "cv/testing/temp_dir.hpp"
#include "smoke.hpp"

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
  s.cursors["0190a5e2-7c3b-7000-8000-000000000002"] =
      "v1/log/0190a5e2-7c3b-7000-8000-000000000002/00000000000000000042";
  std::string body;
  while (body.size() < 2048) body += "- [ ] a line of a note, with \"quotes\", a tab\tand é\n";
  // The loop stops at 40 lines of 52 bytes, 2080 in all. The cut to 2048 falls 20 bytes into the
  // last line, among ASCII characters, so no two-byte é is split and the body stays valid UTF-8.
  body.resize(2048);
  for (int i = 0; i < 10'000; ++i) {
    char id[40];
    // Padding to 12 digits gives each note its own id of constant length: i = 42 ends in
    // 000000000042. The 36 characters and the terminator fit the buffer.
    std::snprintf(id, sizeof id, "0190a5e2-7c3b-7000-8000-%012d", i);
    s.ops.push_back({id, "1765800000000-000000-0190a5e2-7c3b-7000-8000-000000000001", std::nullopt,
                     "Note " + std::to_string(i), body, i % 7 == 0, 1765800000000, 1765800000000 + i, std::nullopt,
                     std::nullopt});
  }
  return s;
}

void SnapshotSealOpenRead(benchmark::State& state) {
  const Key data_key = Key::random();
  const std::string object_key = "v1/snapshots/1765800000000-000000-0190a5e2-7c3b-7000-8000-000000000001";
  // Serialized once, before the loop, so writing the JSON is not part of the figure while parsing
  // it is.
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

// One device of a fresh account on the stand-in, with its own database.
struct BenchDevice {
  // Members are built in the order they are declared: the account needs the running service, and
  // the client needs both.
  cv::testing::SyncServiceStandIn service;
  Account account = create_account(service.base_url()).value();
  SyncClient client{service.base_url(), account};
  Key data_key = Key::random();
  std::optional<cv::testing::TempDir> dir;
  std::optional<cv::core::Database> db;
  cv::core::HybridClock clock{"0190a5e2-7c3b-7000-8000-00000000000a"};

  void fresh_database() {
    // The old database goes before its folder is replaced, so it is never left open on a folder
    // that is gone.
    db.reset();
    dir.emplace();
    static const cv::notes::NotesModule notes;
    const cv::core::Module* const modules[] = {&notes};
    db.emplace(cv::core::Database::open(dir->path() / "corvantis.db", modules).value());
  }
  EngineContext context() {
    return EngineContext{.root = key_root(""),
                         .store = client,
                         .data_key = data_key,
                         .device_id = clock.node(),
                         .device_name = "bench",
                         .pictures_dir = dir->path() / "note-images",
                         .current_generation = {}};
  }
  // An error and an outcome other than RunResult both come back as nullopt, so callers need one
  // check only.
  std::optional<SyncReport> run() {
    auto r = run_sync(context(), *db, clock);
    if (!r || !std::holds_alternative<RunResult>(*r)) return std::nullopt;
    return std::get<RunResult>(*r).report;
  }
};

void NoOpRun(benchmark::State& state) {
  BenchDevice device;
  device.fresh_database();
  // This untimed run does the work a new database still has, so that the timed ones find nothing
  // to pull.
  if (!device.run()) state.SkipWithError("the first run failed");
  for (auto _ : state) {
    auto report = device.run();
    if (!report || report->pulled != 0) state.SkipWithError("the run did something");
    benchmark::DoNotOptimize(report);
  }
}
BENCHMARK(NoOpRun)->Unit(benchmark::kMillisecond);

void FirstRunFromSnapshot(benchmark::State& state) {
  BenchDevice device;
  const std::string key = snapshot_key("v1/", "1765800000001-000000-0190a5e2-7c3b-7000-8000-000000000001");
  const std::string payload = cv::json::to_json(ten_thousand_notes());
  // The snapshot is put straight into the device's account, sealed under the device's own data key
  // so that its run can open it.
  device.service.put_object(device.account.account, key,
                            std::string(as_text(seal_object(device.data_key, key, as_bytes(payload)).value())));
  for (auto _ : state) {
    state.PauseTiming();
    // Each iteration needs an empty database, because one that already holds the snapshot would
    // not pull the 10,000 notes again. Creating it is kept out of the time.
    device.fresh_database();
    state.ResumeTiming();
    auto report = device.run();
    if (!report || report->pulled != 10'000) state.SkipWithError("the snapshot was not applied");
    benchmark::DoNotOptimize(report);
  }
}
BENCHMARK(FirstRunFromSnapshot)->Unit(benchmark::kMillisecond)->Iterations(cv::bench::iterations(3));

}  // namespace

BENCHMARK_MAIN();
