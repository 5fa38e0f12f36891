// The UI language: app_set_language through the dispatcher on the desktop shell
// (stored in a real database, sent to the pages, the tray menu rebuilt and exported
// over D-Bus), and resolving "auto" from the environment and the system files.
// Needs an X display; without one it runs itself under Xvfb.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

#include "config/shell_config.hpp"
#include "cv/shell/gtk/gtk_shell.hpp"
#include "cv/testing/temp_dir.hpp"
#include "dispatch_call.hpp"
#include "kernel/commands.hpp"
#include "kernel/language.hpp"
#include "kernel/startup.hpp"
#include "kernel/state.hpp"
#include "smoke.hpp"
#include "tray/tray.hpp"
#include "under_xvfb.hpp"

namespace {

using namespace cv::app;

struct Harness {
  cv::testing::TempDir folder;
  std::unique_ptr<cv::rt::Runtime> runtime;
  std::unique_ptr<App> app;
  std::unique_ptr<Dispatcher> dispatcher;
  std::thread ui;
};

Harness& harness() {
  static Harness h;
  return h;
}

// Starts the shell once, on a UI thread of its own, with the program's windows and tray.
Dispatcher& dispatcher() {
  Harness& h = harness();
  if (h.dispatcher) return *h.dispatcher;
  std::promise<void> started;
  h.ui = std::thread([&h, &started] {
    cv::shell::ShellOptions o;
    o.app_identifier = "dev.corvantis.traybench";
    o.app_name = "Tray bench";
    auto built = cv::shell::gtk::build(o);
    if (!built) {
      std::fprintf(stderr, "shell: %s\n", built.error().text().c_str());
      std::exit(1);
    }
    auto shell = std::move(std::get<std::unique_ptr<cv::shell::Shell>>(*built));
    h.runtime = std::make_unique<cv::rt::Runtime>();
    h.app = std::make_unique<App>(*shell, *h.runtime);
    shell->run(
        [&](cv::shell::Shell& s) -> cv::expected<void, std::string> {
          auto db = cv::core::Database::open(h.folder.path() / "bench.db", migration_modules());
          if (!db) return cv::unexpected(db.error().text());
          manage_program(*h.app, std::move(*db), "bench", h.folder.path(), ProgramServices{});
          const ShellConfig config = shell_config();
          for (const auto& w : config.windows)
            if (auto ok = s.create_window(w); !ok) return cv::unexpected(ok.error().text());
          if (auto tray = build_tray(*h.app, config, false); !tray) return cv::unexpected(tray.error().text());
          h.dispatcher = std::make_unique<Dispatcher>(*h.app, "app://localhost");
          register_commands(*h.dispatcher);
          started.set_value();
          return {};
        },
        nullptr);
  });
  started.get_future().wait();
  return *h.dispatcher;
}

void BM_SetLanguage(benchmark::State& state) {
  Dispatcher& d = dispatcher();
  int i = 0;
  for (auto _ : state) {
    const std::string args = (i++ % 2) ? R"({"language":"fr"})" : R"({"language":"es"})";
    if (!cv::app::test::call_command(d, "app_set_language", args).starts_with("ok ")) {
      state.SkipWithError("app_set_language failed");
      return;
    }
  }
  state.SetLabel("store, event, tray menu rebuilt (goal: under 30 ms)");
}
BENCHMARK(BM_SetLanguage)->Unit(benchmark::kMillisecond)->Iterations(cv::bench::iterations(50));

void BM_ResolveAutoLanguage(benchmark::State& state) {
  const LanguageSources sources = system_language_sources();
  for (auto _ : state) benchmark::DoNotOptimize(resolve_language(cv::records::LangPref::Auto, sources));
  state.SetLabel("environment and system locale files (goal: under 20 us)");
}
BENCHMARK(BM_ResolveAutoLanguage)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (int code = 0; cv::bench::rerun_under_xvfb_if_needed(argc, argv, code)) return code;
  // The shell's folders go into a scratch place, not the user's.
  ::setenv("XDG_DATA_HOME", (harness().folder.path() / "data").c_str(), 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::fflush(stdout);
  std::_Exit(0);
}
