// Clipboard figures: reading a 1 MiB text, the longest the history takes,
// through the fake backend (the rules' own cost), and on an X server (run
// under Xvfb) from xclip and from the program's own offer.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "cv/platform/clipboard_reader.hpp"
#include "cv/platform/clipboard_writer.hpp"
#include "cv/platform/fake/clipboard.hpp"
#include "cv/platform/linux/x11_clipboard.hpp"
#include "cv/platform/utf16.hpp"

namespace {

using namespace cv::platform;

const std::string kMiB(1 << 20, 'x');

void Read(benchmark::State& state, ClipboardService& clipboard) {
  const ClipFormats formats = register_clipboard_formats(clipboard);
  for (auto _ : state) {
    auto content = read_clipboard(clipboard, formats);
    if (!content || std::get<ClipText>(*content).text.size() != kMiB.size()) {
      state.SkipWithError("the text was not read");
      return;
    }
    benchmark::DoNotOptimize(content);
  }
}

void ReadText1MiBThroughFake(benchmark::State& state) {
  fake::FakeClipboard clipboard;
  clipboard.set_content({{kUnicodeTextFormat, utf16_bytes_nul(utf8_to_utf16(kMiB))}});
  Read(state, clipboard);
}
BENCHMARK(ReadText1MiBThroughFake)->Unit(benchmark::kMillisecond);

// A fresh Xvfb may still refuse its first connections for a moment.
std::shared_ptr<ClipboardService> x11_clipboard() {
  if (!std::getenv("DISPLAY")) return nullptr;
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (auto clipboard = linux_desktop::open_x11_clipboard()) return clipboard;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return nullptr;
}

void ReadText1MiBFromXclip(benchmark::State& state) {
  const auto clipboard = x11_clipboard();
  if (!clipboard) {
    state.SkipWithError("no X display: run under tests/e2e/run-under-xvfb.sh");
    return;
  }
  const std::string file = "/tmp/cv-clipboard-bench-" + std::to_string(::getpid());
  std::ofstream(file) << kMiB;
  const std::uint32_t before = clipboard->sequence_number();
  const pid_t xclip = ::fork();
  if (xclip == 0) {
    ::execlp("xclip", "xclip", "-i", "-selection", "clipboard", "-quiet", file.c_str(), nullptr);
    ::_exit(127);
  }
  for (int i = 0; i < 2000 && clipboard->sequence_number() == before; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  Read(state, *clipboard);
  ::kill(xclip, SIGTERM);
  ::waitpid(xclip, nullptr, 0);
  std::remove(file.c_str());
}
BENCHMARK(ReadText1MiBFromXclip)->Unit(benchmark::kMillisecond);

// The same read from the program's own offer, served in 256 KiB chunks: what
// the reading side costs when the owner keeps up (xclip's own serving takes
// most of the time above; `xclip -o` needs as long).
void ReadText1MiBFromOurOwnOffer(benchmark::State& state) {
  const auto clipboard = x11_clipboard();
  if (!clipboard || !write_clipboard_text(*clipboard, kMiB)) {
    state.SkipWithError("no X display: run under tests/e2e/run-under-xvfb.sh");
    return;
  }
  Read(state, *clipboard);
}
BENCHMARK(ReadText1MiBFromOurOwnOffer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
