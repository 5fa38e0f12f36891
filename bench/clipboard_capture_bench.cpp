// One copy through the program's capture: from the change notification of
// the fake clipboard, through the watcher thread, the read and the history
// store on a real database file, to "clipboard://changed" emitted to the
// headless shell. A text of about 200 bytes, and a 1920×1080 PNG drawn like
// a screenshot (its decoding, thumbnail, hash and file included). Every copy
// differs from the ones before, so each is a new entry. Goals: text under
// 2 ms, picture under 80 ms. Beside the time from notification to
// announcement, `watcher_cpu` is how long the watcher thread was on a CPU per
// copy, which a machine busy with other work does not inflate.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clipboard/capture.hpp"
#include "cv/core/db.hpp"
#include "cv/imaging/encode.hpp"
#include "cv/platform/fake/platform.hpp"
#include "cv/platform/utf16.hpp"
#include "cv/shell/headless/headless_shell.hpp"
#include "cv/testing/temp_dir.hpp"
#include "kernel/startup.hpp"
#include "kernel/state.hpp"

namespace {

using namespace cv::app;
using namespace std::chrono_literals;

// Counts the announcements of the history, as the shell is about to send them.
class Announcements {
 public:
  void count() {
    std::lock_guard lock(mutex_);
    ++count_;
    changed_.notify_all();
  }
  std::uint64_t seen() {
    std::lock_guard lock(mutex_);
    return count_;
  }
  bool wait_beyond(std::uint64_t n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return count_ > n; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t count_ = 0;
};

// The program's clipboard part, capturing for real on its watcher thread.
class Capture {
 public:
  Capture() {
    cv::shell::ShellOptions o;
    o.app_identifier = "dev.corvantis.capturebench";
    o.app_name = "Capture bench";
    shell_.emplace(o);
    shell_->set_fault_hook([this](const cv::shell::FaultPoint& point) -> std::optional<cv::shell::Error> {
      if (point.operation == "emit" && point.subject == "clipboard://changed") announcements.count();
      return std::nullopt;
    });
    app_.emplace(*shell_, runtime_);
    auto db = cv::core::Database::open(dir_ / "corvantis.db", migration_modules());
    ClipboardSettings settings;
    settings.images_dir = dir_ / "clipboard-images";
    ProgramServices services;
    services.platform = std::move(fake_.platform);
    manage_program(*app_, std::move(*db), "bench", dir_.path(), std::move(services),
                   {.clipboard = std::move(settings)});
    ClipboardSchedule schedule;
    schedule.prune_period = std::chrono::duration_cast<std::chrono::seconds>(24h);
    start_clipboard(*app_, std::move(schedule));
    while (app_->module_state<ClipboardState>().watcher.with([](const auto& w) { return w->state()->get().status; }) !=
           cv::platform::WatcherStatus::Running)
      std::this_thread::sleep_for(1ms);
  }
  ~Capture() {
    // The watcher and the retention threads are joined before the program they work for goes.
    stop_clipboard(app_->module_state<ClipboardState>());
  }

  // Another program's copy; answers once the history announced it.
  bool copy(cv::platform::fake::FakeClipboard::Blocks blocks) {
    const std::uint64_t before = announcements.seen();
    fake_.clipboard.set_content(std::move(blocks), u"/usr/bin/other");
    return announcements.wait_beyond(before);
  }
  cv::platform::fake::FakeClipboard& clipboard() { return fake_.clipboard; }

  // Nanoseconds the watcher thread has run on a CPU so far (the first
  // figure of its schedstat).
  static std::uint64_t watcher_cpu_ns() {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      std::getline(comm, name);
      if (name != "cv-clipboard") continue;
      std::ifstream schedstat(task.path() / "schedstat");
      std::uint64_t ns = 0;
      schedstat >> ns;
      return ns;
    }
    return 0;
  }

  Announcements announcements;

 private:
  cv::testing::TempDir dir_;
  cv::platform::fake::FakePlatform fake_ = cv::platform::fake::make_platform();
  std::optional<cv::shell::headless::HeadlessShell> shell_;
  cv::rt::Runtime runtime_{cv::rt::RuntimeOptions{1, 1}};
  std::optional<App> app_;
};

std::u16string text_copy(std::uint64_t i) {
  std::string text = "copy " + std::to_string(i) + ": ";
  while (text.size() < 200) text += "the quick brown fox jumps over the lazy dog ";
  return {text.begin(), text.end()};
}

// A desktop's look: flat panels, framed boxes, lines of small glyph-like
// runs and one gradient, with the copy's number in the corner.
cv::imaging::Image screenshot(std::uint64_t number) {
  constexpr std::uint32_t kWidth = 1920, kHeight = 1080;
  cv::imaging::Image image{kWidth, kHeight, std::vector<std::uint8_t>(std::size_t{kWidth} * kHeight * 4, 255)};
  const auto put = [&](std::uint32_t x, std::uint32_t y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::uint8_t* p = &image.rgba[(std::size_t{y} * kWidth + x) * 4];
    p[0] = r, p[1] = g, p[2] = b;
  };
  for (std::uint32_t y = 0; y < kHeight; ++y)
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      if (y < 40) put(x, y, 40, 44, 52);                                                   // title bar
      else if (x < 280) put(x, y, 236, 238, 242);                                          // side panel
      else if (y > 980) put(x, y, static_cast<std::uint8_t>(x * 255 / kWidth), 120, 200);  // gradient
    }
  std::uint32_t seed = 12345;
  for (std::uint32_t line = 0; line < 40; ++line) {
    const std::uint32_t top = 70 + line * 22;
    for (std::uint32_t x = 300; x < 1880;) {
      seed = seed * 1664525u + 1013904223u;
      const std::uint32_t glyph = 4 + (seed >> 28);
      if ((seed >> 8) % 9 != 0)
        for (std::uint32_t gy = 0; gy < 12; ++gy)
          for (std::uint32_t gx = 0; gx < glyph; ++gx)
            if (((seed >> (gx + gy)) & 3) != 0) put(x + gx, top + gy, 30, 30, 30);
      x += glyph + 2;
    }
  }
  for (std::uint32_t bit = 0; bit < 64; ++bit)
    for (std::uint32_t y = 4; y < 12; ++y) put(4 + bit, y, (number >> bit) & 1 ? 255 : 0, 0, 0);
  return image;
}

// Per copy, in ms.
void count_watcher_cpu(benchmark::State& state, std::uint64_t since_ns) {
  if (state.iterations() == 0) return;
  state.counters["watcher_cpu_ms"] = static_cast<double>(Capture::watcher_cpu_ns() - since_ns) / 1e6 /
                                     static_cast<double>(state.iterations());
}

void BM_CaptureText(benchmark::State& state) {
  Capture capture;
  std::uint64_t i = 0;
  const std::uint64_t cpu = Capture::watcher_cpu_ns();
  for (auto _ : state) {
    if (!capture.copy({{cv::platform::kUnicodeTextFormat, cv::platform::utf16_bytes_nul(text_copy(++i))}})) {
      state.SkipWithError("the copy was not announced");
      return;
    }
  }
  count_watcher_cpu(state, cpu);
  state.SetLabel("about 200 bytes, a new entry each time (goal: under 2 ms)");
}
BENCHMARK(BM_CaptureText)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_CapturePicture(benchmark::State& state) {
  Capture capture;
  const cv::platform::ClipFormat png = capture.clipboard().register_format("PNG");
  std::uint64_t i = 0;
  std::size_t bytes = 0;
  const std::uint64_t cpu = Capture::watcher_cpu_ns();
  for (auto _ : state) {
    state.PauseTiming();
    auto encoded = cv::imaging::encode_png(screenshot(++i));
    bytes = encoded->size();
    state.ResumeTiming();
    if (!capture.copy({{png, std::move(*encoded)}})) {
      state.SkipWithError("the copy was not announced");
      return;
    }
  }
  count_watcher_cpu(state, cpu);
  state.SetLabel("1920x1080 PNG of " + std::to_string(bytes / 1024) +
                 " KiB, a new entry each time (goal: under 80 ms)");
}
BENCHMARK(BM_CapturePicture)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
