// The whole program, started as the event loop starts it and stopped as its exit stops it, again
// and again with work in flight: every module's passes must have ended and been joined when the
// exit returns, so that nothing reaches the program after its handle and the run time have gone.
// AddressSanitizer (the debug preset) sees a pass that outlives the state; ThreadSanitizer (the
// tsan preset) one that races with the stop.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "config/shell_config.hpp"
#include "cv/platform/clipboard.hpp"
#include "cv/platform/fake/platform.hpp"
#include "cv/platform/utf16.hpp"
#include "cv/rt/clock.hpp"
#include "cv/testing/temp_dir.hpp"
#include "dispatch/dispatcher.hpp"
#include "kernel/commands.hpp"
#include "kernel/startup.hpp"
#include "test_shell.hpp"

namespace cv::app {
namespace {

constexpr int kRounds = 100;

// Services that keep every pass on this machine and quick: no AI tool is found, the system
// monitor's samples take no time, the versions tab finds no managers.
ProgramServices quick_services(std::unique_ptr<platform::Platform> desktop) {
  ProgramServices services;
  services.platform = std::move(desktop);
  services.language_sources = LanguageSources{[](const char*) -> std::optional<std::string> { return std::nullopt; },
                                              [] { return std::vector<std::string>{}; }};
  AiUsageReaders none;
  none.claude_login = [](bool) -> std::optional<std::filesystem::path> { return std::nullopt; };
  none.fetch_claude = [](const std::filesystem::path&, const ai_usage::NowMs&, std::stop_token) {
    return records::ProviderUsage{};
  };
  none.codex_sessions = []() -> std::optional<std::filesystem::path> { return std::nullopt; };
  none.read_codex = [](const std::filesystem::path&) { return records::ProviderUsage{}; };
  none.antigravity_logs = []() -> std::optional<std::filesystem::path> { return std::nullopt; };
  none.read_antigravity = [](const std::filesystem::path&) { return records::ProviderUsage{}; };
  services.ai_usage.readers = std::move(none);
  auto sampled = std::make_shared<rt::ManualClock>();
  services.sysmon.pacing = {sampled, [sampled](rt::Clock::Duration d) { sampled->advance(d); }};
  services.runtimes.detect = [] {
    auto system = std::make_shared<runtimes::System>();
    system->probe.home = "/nonexistent/corvantis-test-home";
    return std::shared_ptr<const runtimes::System>(std::move(system));
  };
  return services;
}

// A page's call whose answer nobody waits for: it may come after the stop, or never.
void call_without_waiting(Dispatcher& dispatcher, std::string name, std::string args) {
  shell::CommandRequest request{
      name, std::move(args), "main", "app://localhost", shell::Responder(name, [](const shell::Answer&) {}), false};
  ASSERT_TRUE(dispatcher(request)) << name;
}

TEST(Program, StartsAndStopsAHundredTimesWithWorkInFlight) {
  const cv::testing::TempDir home;
  const EnvLookup env = [&home](std::string_view name) -> std::optional<std::string> {
    if (name == "HOME") return home.path().string();
    if (name == "XDG_DATA_HOME") return (home / "data").string();
    if (name == "XDG_STATE_HOME") return (home / "state").string();
    return std::nullopt;
  };
  const ShellConfig config = shell_config();
  const auto started_at = std::chrono::steady_clock::now();
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    shell::headless::HeadlessShell shell{test::headless_options(), env};
    auto runtime = std::make_unique<rt::Runtime>(rt::RuntimeOptions{2, 4});
    {
      App app{shell, *runtime};
      Dispatcher dispatcher{app, "app://localhost"};
      register_commands(dispatcher);
      auto desktop = platform::fake::make_platform();
      platform::fake::FakeClipboard& clipboard = desktop.clipboard;
      auto started = setup(app, config, CliCommand{CliCommand::Kind::Background},
                           quick_services(std::move(desktop.platform)));
      ASSERT_TRUE(started) << started.error();

      // Work in flight at the stop: a copy for the watcher, commands on the pool and the run
      // time, and wake-ups of the monitors.
      clipboard.set_content({{platform::kUnicodeTextFormat, platform::utf16_bytes_nul(u"copied")}});
      call_without_waiting(dispatcher, "notes_create", R"({"body":"round"})");
      call_without_waiting(dispatcher, "sysmon_get", "{}");
      call_without_waiting(dispatcher, "ai_usage_refresh", "{}");
      call_without_waiting(dispatcher, "runtimes_scan", R"({"force":true})");
      call_without_waiting(dispatcher, "clip_list", "{}");
      call_without_waiting(dispatcher, "sync_now", "{}");
      call_without_waiting(dispatcher, "update_check", "{}");

      on_exit(app);
      EXPECT_TRUE(app.modules().names().empty()) << "every module stopped";
      // As the program ends: the run time first, then the handle.
      runtime.reset();
    }
  }
  // A stop that waits out a pause instead of ending it shows here first.
  EXPECT_LT(std::chrono::steady_clock::now() - started_at, std::chrono::seconds(60));
}

}  // namespace
}  // namespace cv::app
