// Global hotkeys: from an XTest key event to our shortcut handler on the GTK
// backend, and hotkeys_set through the dispatcher (parse, check, register
// four bindings, store in a real database file). Needs an X display; without
// one it runs itself under Xvfb.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cv/core/settings.hpp"
#include "cv/shell/gtk/gtk_shell.hpp"
#include "cv/shell/headless/headless_shell.hpp"
#include "hotkeys/hotkeys.hpp"
#include "kernel/commands.hpp"
#include "kernel/startup.hpp"
#include "kernel/state.hpp"
#include "smoke.hpp"
#include "under_xvfb.hpp"

// Last: Xlib's macros (Bool, None, True) would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace cv;
using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------- press

struct Presses {
  // Guards `handled`, which the shell's thread sets and the benchmark's thread resets and reads.
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<Clock::time_point> handled;
  // Set once the shortcut is registered; non-null also tells `start_gtk_shell` that the shell is
  // already running.
  shell::Shell* shell = nullptr;
  std::promise<void> started;
};

Presses& presses() {
  static Presses p;
  return p;
}

// The GTK shell on a UI thread of its own with one shortcut, Super+Alt+V.
void start_gtk_shell() {
  Presses& p = presses();
  // A second start would fail on `started`, since a promise can be fulfilled, and its future
  // fetched, only once.
  if (p.shell != nullptr) return;
  std::thread([&p] {
    shell::ShellOptions o;
    o.app_identifier = "dev.corvantis.hotkeysbench";
    o.app_name = "Hotkeys bench";
    auto built = shell::gtk::build(o);
    if (!built) {
      std::fprintf(stderr, "shell: %s\n", built.error().text().c_str());
      std::exit(1);
    }
    auto owned = std::move(std::get<std::unique_ptr<shell::Shell>>(*built));
    // The loop runs inside this call, so `owned` stays alive on this thread's stack for as long as
    // the shell is in use.
    owned->run(
        [&p](shell::Shell& s) -> cv::expected<void, std::string> {
          auto shortcuts = s.add_global_shortcuts();
          if (!shortcuts) return cv::unexpected(shortcuts.error().text());
          auto added = (*shortcuts)->register_shortcut("Super+Alt+V", [&p](shell::ShortcutState) {
            {
              std::lock_guard lock(p.mutex);
              p.handled = Clock::now();
            }
            p.changed.notify_all();
          });
          if (!added) return cv::unexpected(added.error().text());
          p.shell = &s;
          // Fulfilled only after the registration, so the benchmark sends no key before the
          // shortcut exists. It also makes the write to `shell` visible to the waiting thread.
          p.started.set_value();
          return {};
        },
        nullptr);
  }).detach();
  p.started.get_future().wait();
}

void BM_XTestKeyToShortcutHandler(benchmark::State& state) {
  start_gtk_shell();
  Presses& p = presses();
  Display* x = XOpenDisplay(nullptr);
  if (x == nullptr) {
    state.SkipWithError("no X display");
    return;
  }
  const KeyCode super = XKeysymToKeycode(x, XK_Super_L), alt = XKeysymToKeycode(x, XK_Alt_L),
                v = XKeysymToKeycode(x, XK_v);
  // Both modifiers stay down for the whole loop, so a pass only has to press and release V.
  XTestFakeKeyEvent(x, super, True, 0);
  XTestFakeKeyEvent(x, alt, True, 0);
  XSync(x, False);
  double worst_ms = 0;
  for (auto _ : state) {
    {
      std::lock_guard lock(p.mutex);
      // Cleared before the key is sent; otherwise the previous pass's time would satisfy the wait
      // at once.
      p.handled.reset();
    }
    const Clock::time_point sent = Clock::now();
    XTestFakeKeyEvent(x, v, True, 0);
    // Pushes the request out without waiting for the server, where XSync would add a round trip to
    // the pass.
    XFlush(x);
    std::unique_lock lock(p.mutex);
    // The predicate also covers a handler that ran before this wait began, whose notification
    // would otherwise be missed.
    if (!p.changed.wait_for(lock, std::chrono::seconds(5), [&] { return p.handled.has_value(); })) {
      state.SkipWithError("the shortcut handler was not called");
      // Leaves by break, not return, so the modifiers are still released and the display closed.
      break;
    }
    // The end time was taken inside the handler, so waking this thread is not counted. 1.5 ms is
    // passed on as 0.0015 s.
    const double ms = std::chrono::duration<double, std::milli>(*p.handled - sent).count();
    worst_ms = std::max(worst_ms, ms);
    state.SetIterationTime(ms / 1000.0);
    // The handler needs this mutex, so it is not held during the X round trip below.
    lock.unlock();
    // V must go up again for the next pass to be a new press; XSync waits until the server has
    // processed it.
    XTestFakeKeyEvent(x, v, False, 0);
    XSync(x, False);
  }
  XTestFakeKeyEvent(x, alt, False, 0);
  XTestFakeKeyEvent(x, super, False, 0);
  XSync(x, False);
  XCloseDisplay(x);
  state.counters["worst_ms"] = worst_ms;
  state.SetLabel("goal: under 5 ms");
}
BENCHMARK(BM_XTestKeyToShortcutHandler)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(cv::bench::iterations(200));

// ---------------------------------------------------------------- set

struct SetBench {
  static shell::ShellOptions options() {
    shell::ShellOptions o;
    o.app_identifier = "org.corvantis.bench";
    return o;
  }
  // The members below are already built when this body runs. The shortcuts are added to the shell
  // before any hotkey is registered with it.
  SetBench() {
    std::random_device rd;
    // The random number keeps runs at the same time out of each other's folder.
    dir = std::filesystem::temp_directory_path() / ("cv-hotkeys-bench-" + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    (void)shell.add_global_shortcuts();
    auto db = core::Database::open(dir / "corvantis.db", app::migration_modules());
    if (!db) {
      std::fprintf(stderr, "database: %s\n", db.error().text().c_str());
      std::exit(1);
    }
    app::manage_program(app, std::move(*db), "dev", dir, app::ProgramServices{});
    (void)app::register_hotkeys(app, records::HotkeyStrategy::Plugin, app::default_hotkeys());
    app::register_commands(dispatcher);
  }
  ~SetBench() {
    std::error_code ec;
    // The overload with an error code reports a failed removal without throwing out of the
    // destructor.
    std::filesystem::remove_all(dir, ec);
  }
  std::filesystem::path dir;
  // Declaration order matters from here: `app` holds on to the shell and the runtime, and
  // `dispatcher` to `app`, so each is built after what it uses and destroyed before it.
  shell::headless::HeadlessShell shell{options()};
  rt::Runtime runtime{rt::RuntimeOptions{1, 1}};
  app::App app{shell, runtime};
  app::Dispatcher dispatcher{app, "app://localhost"};
};

void BM_HotkeysSetThroughTheDispatcher(benchmark::State& state) {
  SetBench bench;
  // Two accelerators take turns (pass 0 sends 1, pass 1 sends 2, pass 2 sends 1 again), so a pass
  // never repeats the binding set just before it.
  const std::string args[] = {R"({"target":"quick-note","accel":"ctrl+alt+1"})",
                              R"({"target":"quick-note","accel":"ctrl+alt+2"})"};
  std::string answer;
  bool ok = true;
  std::size_t i = 0;
  for (auto _ : state) {
    shell::CommandRequest request{"hotkeys_set", args[i++ % 2], "main", "app://localhost",
                                  shell::Responder("hotkeys_set", [&](shell::Answer a) {
                                    // One failed answer keeps `ok` false for the rest of the run,
                                    // though `answer` holds just the latest text.
                                    ok = ok && a.ok;
                                    answer = std::move(a.json);
                                  })};
    bench.dispatcher(request);
    benchmark::DoNotOptimize(answer);
  }
  // Exactly four must remain however many passes ran: a replaced accelerator that stayed
  // registered would raise the count.
  if (!ok || bench.shell.recording_shortcuts()->registered().size() != 4) state.SkipWithError(answer.c_str());
  state.SetLabel("four bindings registered, stored in a database file; goal: under 2 ms");
}
BENCHMARK(BM_HotkeysSetThroughTheDispatcher)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Comes before Initialize, which removes the flags it knows from argv, so the rerun still gets
  // them all.
  if (int code = 0; cv::bench::rerun_under_xvfb_if_needed(argc, argv, code)) return code;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // _Exit skips the usual flushing of stdio, so buffered results would be lost without this.
  std::fflush(stdout);
  // The shell's loop thread is left running: ending here is the quickest clean stop.
  std::_Exit(0);
}
