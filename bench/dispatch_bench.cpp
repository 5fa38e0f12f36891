// One synchronous command through the dispatcher: decoding the arguments,
// running the body and writing its record answer.
#include <benchmark/benchmark.h>

#include <optional>

#include "cv/records/updater.hpp"
#include "cv/shell/headless/headless_shell.hpp"
#include "cv/shell/wire/page_message.hpp"
#include "dispatch/dispatcher.hpp"

namespace {

using namespace cv;

// A program with no pages: a headless shell, the run time and a dispatcher
// whose only bodies are the benchmark's own.
struct BenchApp {
  static shell::ShellOptions options() {
    shell::ShellOptions o;
    o.app_identifier = "org.corvantis.bench";
    return o;
  }
  shell::headless::HeadlessShell shell{options()};
  rt::Runtime runtime;
  app::App app{shell, runtime};
  app::Dispatcher dispatcher{app, "app://localhost"};
};

app::CommandResult<records::UpdateInfo> answer_record(app::App&, bool enabled) {
  return records::UpdateInfo{"1.0.0", enabled, {}, true};
}

void SyncCommandWithRecordAnswer(benchmark::State& state) {
  BenchApp bench;
  app::Dispatcher& dispatcher = bench.dispatcher;
  // Any sync entry taking (handle, bool) and answering a record serves; the body is the
  // benchmark's own.
  dispatcher.add("update_set_auto", &answer_record);
  const std::string args = R"({"enabled":true,"unused":"x"})";
  std::string answer;
  for (auto _ : state) {
    shell::CommandRequest request{
        "update_set_auto", args, "main", "app://localhost",
        shell::Responder("update_set_auto", [&](shell::Answer a) { answer = std::move(a.json); })};
    dispatcher(request);
    benchmark::DoNotOptimize(answer);
  }
  if (answer != R"({"currentVersion":"1.0.0","autoCheck":true,"status":{"state":"idle"},"configured":true})")
    state.SkipWithError(answer.c_str());
}
BENCHMARK(SyncCommandWithRecordAnswer)->Unit(benchmark::kMicrosecond);

std::size_t seen_size = 0;
app::CommandResult<> take_picture(app::App&, std::string picture, std::optional<bool>) {
  seen_size = picture.size();
  return {};
}

// A page hands over a 4 MiB picture: from the message text the page posted,
// through the shell's decoder, to the body's parameter.
void FourMiBStringArgument(benchmark::State& state) {
  BenchApp bench;
  app::Dispatcher& dispatcher = bench.dispatcher;
  dispatcher.add("clipboard_write", &take_picture);
  const std::string picture(std::size_t{4} << 20, 'A');
  const std::string message = R"({"cmd":"clipboard_write","args":{"text":")" + picture + R"("}})";
  std::string answer;
  for (auto _ : state) {
    auto decoded = shell::wire::decode_page_message(message);
    if (!decoded) {
      state.SkipWithError(decoded.error().c_str());
      return;
    }
    shell::CommandRequest request{
        std::move(decoded->cmd), std::move(decoded->args), "main", "app://localhost",
        shell::Responder("clipboard_write", [&](shell::Answer a) { answer = std::move(a.json); })};
    dispatcher(request);
    benchmark::DoNotOptimize(answer);
  }
  if (seen_size != picture.size()) state.SkipWithError("the body did not get the picture");
}
BENCHMARK(FourMiBStringArgument)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
