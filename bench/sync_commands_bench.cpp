// Sync through the commands, as a user starts it: enabling on device A at the
// keyring costs of a new account (65536 KiB, 3 passes, 1 lane), joining on
// device B with the passphrase, and a note of A reaching B through the service
// stand-in (goal: under 3 s).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "cv/json/value.hpp"
#include "cv/platform/fake/platform.hpp"
#include "cv/shell/headless/headless_shell.hpp"
#include "cv/testing/sync_service_stand_in.hpp"
#include "cv/testing/temp_dir.hpp"
#include "dispatch_call.hpp"
#include "kernel/commands.hpp"
#include "kernel/startup.hpp"
#include "kernel/state.hpp"
#include "smoke.hpp"
#include "sync/sync.hpp"

namespace {

using namespace cv;

shell::ShellOptions options() {
  shell::ShellOptions o;
  o.app_identifier = "org.corvantis.bench";
  return o;
}

// One device: its own database file, the fake credential store, every command.
struct BenchDevice {
  explicit BenchDevice(std::string id) {
    auto db = core::Database::open(dir / "corvantis.db", app::migration_modules()).value();
    app::ProgramServices services{{platform::fake::make_platform().platform, std::make_shared<app::SystemWallClock>()}};
    app::manage_program(app, std::move(db), std::move(id), dir.path(), std::move(services));
    app::register_commands(dispatcher);
  }
  std::string call(std::string_view name, std::string args) {
    return app::test::call_command(dispatcher, name, std::move(args), {.wait = std::chrono::seconds(60)});
  }

  // The order of these members counts: the app uses the shell and the runtime, and the dispatcher
  // uses the app. Destruction runs in reverse, so the folder outlives them all.
  cv::testing::TempDir dir;
  shell::headless::HeadlessShell shell{options()};
  rt::Runtime runtime{rt::RuntimeOptions{1, 2}};
  app::App app{shell, runtime};
  app::Dispatcher dispatcher{app, "app://localhost"};
};

void EnableJoinAndANoteReachesTheOtherDevice(benchmark::State& state) {
  cv::testing::SyncServiceStandIn service;
  ::setenv("CV_SYNC_URL", service.base_url().c_str(), 1);
  for (auto _ : state) {
    state.PauseTiming();
    // An optional lets the device be destroyed by hand while the clock is paused, and building it
    // in place avoids moving members that refer to each other.
    std::optional<BenchDevice> a(std::in_place, "0190a5e2-7c3b-7000-8000-00000000000a");
    std::optional<BenchDevice> b(std::in_place, "0190a5e2-7c3b-7000-8000-00000000000b");
    state.ResumeTiming();

    const std::string enabled = a->call("sync_enable", R"({"passphrase":"correct horse battery"})");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    if (enabled.rfind("ok ", 0) != 0) {
      state.SkipWithError(enabled.c_str());
      break;
    }
    // Dropping the three characters of "ok " leaves the JSON object that holds the code.
    const std::string code = json::Value::parse(enabled.substr(3))["syncCode"].get<std::string>();
    (void)a->call("notes_create", R"({"title":"from A","body":"reaches B"})");
    if (app::sync_pass(a->app).kind != app::PassOutcome::Kind::Ran) state.SkipWithError("A's pass did not run");
    const std::string joined = b->call("sync_join", R"({"code":")" + code + R"(","secret":"correct horse battery"})");
    if (joined != "ok null") state.SkipWithError(joined.c_str());
    const app::PassOutcome pulled = app::sync_pass(b->app);
    // Exactly one is expected, since A wrote a single note and B's database is new in each
    // iteration.
    if (pulled.kind != app::PassOutcome::Kind::Ran || pulled.report.pulled != 1)
      state.SkipWithError("the note did not reach B");

    state.PauseTiming();
    a.reset();
    b.reset();
    // The clock must run again here because the next iteration begins by pausing it.
    state.ResumeTiming();
  }
  ::unsetenv("CV_SYNC_URL");
}
BENCHMARK(EnableJoinAndANoteReachesTheOtherDevice)->Unit(benchmark::kMillisecond)->Iterations(cv::bench::iterations(3));

}  // namespace

BENCHMARK_MAIN();
