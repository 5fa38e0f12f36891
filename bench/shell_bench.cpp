// The desktop shell: invoke round trip page → native → page, and the native process's RSS
// with three hidden windows. Needs an X display; without one it runs itself under Xvfb.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cv/log.hpp"
#include "cv/ports/sockets.hpp"
#include "cv/shell/gtk/gtk_shell.hpp"
#include "smoke.hpp"
#include "under_xvfb.hpp"

namespace {

using json = nlohmann::ordered_json;

constexpr int invokes_per_batch = 200;

constexpr std::string_view index_html = R"(<!doctype html>
<html><head><meta charset="utf-8"><script src="/bench.js"></script></head><body></body></html>)";

// On "bench://go" the page makes `count` invokes one after the other and reports the time.
constexpr std::string_view bench_js = R"JS(
window.__CV__.listen('bench://go', async (e) => {
  const start = performance.now();
  for (let i = 0; i < e.payload.count; i++) await window.__CV__.invoke('ping', { i });
  await window.__CV__.invoke('done', { ms: performance.now() - start });
});
window.addEventListener('DOMContentLoaded', () => window.__CV__.invoke('loaded'));
)JS";

class BenchAssets final : public cv::shell::AssetProvider {
 public:
  std::optional<cv::shell::Asset> get(std::string_view path) const override {
    if (path == "/" || path == "/index.html") return cv::shell::Asset{std::string(index_html), "text/html", {}};
    if (path == "/bench.js") return cv::shell::Asset{std::string(bench_js), "text/javascript", {}};
    return std::nullopt;
  }
};

struct Harness {
  std::mutex mutex;
  std::condition_variable changed;
  int loaded = 0;
  std::string loaded_labels;
  std::optional<double> batch_ms;
  cv::shell::Shell* shell = nullptr;
  std::thread ui;
  std::promise<void> started;
};

Harness& harness() {
  static Harness h;
  return h;
}

bool on_command(cv::shell::CommandRequest& r) {
  Harness& h = harness();
  if (r.name == "ping") {
    auto args = cv::json::Text::parse(r.args);
    return args && r.responder.resolve(std::move(*args)).has_value();
  }
  if (r.name == "loaded" || r.name == "done") {
    {
      std::lock_guard lock(h.mutex);
      if (r.name == "loaded") {
        ++h.loaded;
        h.loaded_labels += " " + r.label;
      } else h.batch_ms = nlohmann::ordered_json::parse(r.args).value("ms", 0.0);
    }
    h.changed.notify_all();
    return r.responder.resolve(nullptr).has_value();
  }
  return false;
}

// What the shell and GLib logged, kept for a run that fails: a passing run prints only its figures.
struct Said {
  std::mutex mutex;
  std::vector<std::string> lines;
};

Said& said() {
  static Said s;
  return s;
}

void keep_what_is_logged() {
  const auto started = std::chrono::steady_clock::now();
  cv::log::set_sink(cv::log::Sink{
      [](cv::log::Level level, std::string_view) { return level >= cv::log::Level::Debug; },
      [started](const cv::log::Record& r) {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
        std::string line = std::to_string(ms) + " ms " + std::string(cv::log::level_name(r.level)) + " " +
                           std::string(r.target) + ": " + std::string(r.message);
        for (const auto& f : r.fields) line += " " + std::string(f.name) + "=" + f.value;
        std::lock_guard lock(said().mutex);
        said().lines.push_back(std::move(line));
      }});
}

// The UI thread may still be running: ending the process at once is the only clean stop.
[[noreturn]] void fail_now(const std::string& why) {
  {
    std::lock_guard lock(said().mutex);
    for (const auto& line : said().lines) std::fprintf(stderr, "%s\n", line.c_str());
  }
  std::fprintf(stderr, "%s\n", why.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

// What this process and those it started (WebKit's) were doing, thread by thread: their state
// and the kernel call each waits in, so that a page that never answered says whether its process
// was busy or blocked.
std::string children_threads() {
  namespace fs = std::filesystem;
  const std::string me = std::to_string(::getpid());
  const auto first_line = [](const fs::path& p) {
    std::ifstream in(p);
    std::string line;
    std::getline(in, line);
    return line;
  };
  std::string out;
  std::error_code ec;
  for (const auto& process : fs::directory_iterator("/proc", ec)) {
    const std::string stat = first_line(process.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state, parent;
    rest >> state >> parent;
    if (parent != me && process.path().filename() != me) continue;
    out += "process " + process.path().filename().string() + " " + first_line(process.path() / "comm") + ":\n";
    for (const auto& thread : fs::directory_iterator(process.path() / "task", ec)) {
      const auto letter = cv::ports::process_state(first_line(thread.path() / "stat"));
      out += "  " + first_line(thread.path() / "comm") + " " + (letter ? std::string(1, *letter) : std::string("?")) +
             " " + first_line(thread.path() / "wchan") + "\n";
    }
  }
  return out;
}

// A page that never answers fails the run with what it waited for, not at the test's timeout.
template <class What, class Done>
void wait_for(std::unique_lock<std::mutex>& lock, What what, Done done) {
  if (!harness().changed.wait_for(lock, std::chrono::seconds(120), done)) fail_now(what() + "\n" + children_threads());
}

// Starts the shell once, on a UI thread of its own, with three hidden windows loaded.
cv::shell::Shell* shell() {
  Harness& h = harness();
  if (h.shell != nullptr) return h.shell;
  h.ui = std::thread([&h] {
    cv::shell::ShellOptions o;
    o.app_identifier = "dev.corvantis.shellbench";
    o.app_name = "Shell bench";
    o.assets = std::make_shared<BenchAssets>();
    // The pages listen to the event that starts a batch.
    o.authority = std::make_shared<const cv::shell::CommandAuthority>(
        cv::shell::CommandAuthority::Allowed{{"plugin:event|listen", {{"*"}}}, {"plugin:event|unlisten", {{"*"}}}});
    auto built = cv::shell::gtk::build(o);
    if (!built) fail_now("shell: " + built.error().text());
    auto owned = std::move(std::get<std::unique_ptr<cv::shell::Shell>>(*built));
    owned->set_command_handler(on_command);
    owned->run(
        [&h](cv::shell::Shell& s) -> cv::expected<void, std::string> {
          for (std::string label : {"main", "note-popup", "clip-popup"}) {
            cv::shell::WindowConfig c;
            c.label = label;
            if (auto ok = s.create_window(c); !ok) return cv::unexpected(ok.error().text());
          }
          h.shell = &s;
          h.started.set_value();
          return {};
        },
        nullptr);
  });
  h.started.get_future().wait();
  std::unique_lock lock(h.mutex);
  wait_for(
      lock, [&] { return "the three pages did not load within 120 s; loaded:" + h.loaded_labels; },
      [&] { return h.loaded >= 3; });
  return h.shell;
}

void BM_InvokeRoundTrip(benchmark::State& state) {
  Harness& h = harness();
  cv::shell::Shell* s = shell();
  for (auto _ : state) {
    {
      std::lock_guard lock(h.mutex);
      h.batch_ms.reset();
    }
    (void)s->emit_to("main", "bench://go", json{{"count", invokes_per_batch}}.dump());
    std::unique_lock lock(h.mutex);
    wait_for(
        lock, [] { return std::string("the page did not finish a batch of invokes within 120 s"); },
        [&] { return h.batch_ms.has_value(); });
    // Timed by the page: from the first invoke to the last answer, without the event that starts it.
    state.SetIterationTime(*h.batch_ms / 1000.0 / invokes_per_batch);
  }
  state.SetLabel("page -> native -> page, per invoke");
}
BENCHMARK(BM_InvokeRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(cv::bench::iterations(20));

long rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> value;
      return value;
    }
    status.ignore(4096, '\n');
  }
  return -1;
}

void BM_NativeRssThreeHiddenWindows(benchmark::State& state) {
  (void)shell();
  for (auto _ : state) benchmark::DoNotOptimize(rss_kib());
  const long kib = rss_kib();
  state.counters["rss_MiB"] = static_cast<double>(kib) / 1024.0;
  std::printf("native RSS with three hidden windows: %.1f MiB (web process not included)\n",
              static_cast<double>(kib) / 1024.0);
}
BENCHMARK(BM_NativeRssThreeHiddenWindows)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (int code = 0; cv::bench::rerun_under_xvfb_if_needed(argc, argv, code)) return code;
  keep_what_is_logged();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::fflush(stdout);
  // The shell's loop thread is left running: ending here is the quickest clean stop.
  std::_Exit(0);
}
