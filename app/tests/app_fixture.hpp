// A started program on the headless shell: state with an in-memory database,
// the fake platform, a manual clock and fixed UI-language sources, the three
// windows, and the dispatcher with every command.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "config/shell_config.hpp"
#include "cv/platform/fake/platform.hpp"
#include "dispatch_call.hpp"
#include "kernel/commands.hpp"
#include "kernel/program.hpp"
#include "test_shell.hpp"

namespace cv::app::test {

inline constexpr std::int64_t kNowMs = 1'700'000'000'000;

// The AI tools the monitor finds: a Claude login whose live fetch answers
// `claude`, and the Codex and Antigravity records, each only when set.
struct FakeAiTools {
  std::mutex mutex;
  std::optional<records::ProviderUsage> claude;
  std::optional<records::ProviderUsage> codex;
  std::optional<records::ProviderUsage> antigravity;
  int claude_fetches = 0;
  std::function<void()> during_fetch;  // runs inside each live fetch, no lock held
};

inline AiUsageServices fake_ai_services(std::shared_ptr<FakeAiTools> tools, std::shared_ptr<rt::ManualClock> monotonic =
                                                                                std::make_shared<rt::ManualClock>()) {
  AiUsageServices services;
  auto present = [tools](std::optional<records::ProviderUsage> FakeAiTools::*tool,
                         std::string_view name) -> std::optional<std::filesystem::path> {
    std::lock_guard lock(tools->mutex);
    if (!((*tools).*tool)) return std::nullopt;
    return std::filesystem::path(name);
  };
  services.readers.claude_login = [present](bool) { return present(&FakeAiTools::claude, "claude"); };
  services.readers.fetch_claude = [tools](const std::filesystem::path&, const ai_usage::NowMs&, std::stop_token) {
    std::function<void()> during;
    {
      std::lock_guard lock(tools->mutex);
      ++tools->claude_fetches;
      during = tools->during_fetch;
    }
    if (during) during();
    std::lock_guard lock(tools->mutex);
    return *tools->claude;
  };
  auto read = [tools](std::optional<records::ProviderUsage> FakeAiTools::*tool) {
    return [tools, tool](const std::filesystem::path&) {
      std::lock_guard lock(tools->mutex);
      return *((*tools).*tool);
    };
  };
  services.readers.codex_sessions = [present] { return present(&FakeAiTools::codex, "codex"); };
  services.readers.read_codex = read(&FakeAiTools::codex);
  services.readers.antigravity_logs = [present] { return present(&FakeAiTools::antigravity, "antigravity"); };
  services.readers.read_antigravity = read(&FakeAiTools::antigravity);
  services.monotonic = std::move(monotonic);
  return services;
}

class AppFixture : public ::testing::Test {
 protected:
  // No AI tool is found unless a test puts one in `ai_tools`.
  explicit AppFixture(ClipboardSettings clipboard = {}) {
    for (const auto& w : shell_config().windows) EXPECT_TRUE(shell.create_window(w));
    manage_state(std::move(*core::Database::open(":memory:", {})), {.clipboard = std::move(clipboard)});
    register_commands(dispatcher);
  }

  // Manages a state over `db` with the fixture's fakes and clocks, and the modules over it
  // (none started); the AI tools are `ai_tools` unless other AI services are given.
  void manage_state(core::Database db, ProgramSettings settings = {},
                    std::optional<AiUsageServices> ai = std::nullopt) {
    auto desktop = platform::fake::make_platform();
    machine = &desktop.system_info;
    desktop_clipboard = &desktop.clipboard;
    desktop_facts = &desktop.desktop_facts;
    ProgramServices services{{std::move(desktop.platform), clock,
                              LanguageSources{[this](const char* name) -> std::optional<std::string> {
                                                auto it = environment.find(name);
                                                if (it == environment.end()) return std::nullopt;
                                                return it->second;
                                              },
                                              [this] { return system_languages; }}}};
    services.ai_usage = ai ? std::move(*ai) : fake_ai_services(ai_tools, monotonic);
    // The sampler's 200 ms pass in no time; the thread waits for wake-ups, not for 2 s.
    services.sysmon.pacing = {sysmon_clock, [clock = sysmon_clock](rt::Clock::Duration d) { clock->advance(d); }};
    services.sysmon.wake_wait = std::chrono::hours(1);
    services.runtimes.detect = [this] { return runtimes_detect(); };
    services.runtimes.monotonic = monotonic;
    services.updater = update_service;
    manage_program(app, std::move(db), "dev", data_dir, std::move(services), std::move(settings));
  }

  static shell::ShellOptions options() {
    auto o = headless_options();
    o.autostart = shell::AutostartOptions{{"--background"}};
    o.folder_picker = true;
    return o;
  }

  AppState& state() { return *app.state(); }
  // The state of the module that owns an `S`.
  template <ModuleStateType S>
  S& state_of() {
    return app.module_state<S>();
  }

  std::string call(std::string_view name, std::string args = "{}") {
    return call_command(dispatcher, name, std::move(args));
  }

  std::shared_ptr<FakeAiTools> ai_tools = std::make_shared<FakeAiTools>();
  std::shared_ptr<rt::ManualClock> monotonic = std::make_shared<rt::ManualClock>();
  std::shared_ptr<rt::ManualClock> sysmon_clock = std::make_shared<rt::ManualClock>();
  // The machine the system monitor samples; the state's platform owns it.
  platform::fake::FakeSystemInfo* machine = nullptr;
  platform::fake::FakeClipboard* desktop_clipboard = nullptr;  // likewise
  platform::fake::FakeDesktopFacts* desktop_facts = nullptr;   // likewise
  // The versions tab's detection: a machine without managers unless a test says otherwise, whose home
  // does not exist, so that nothing a command writes there can reach the machine's own.
  std::function<std::shared_ptr<const runtimes::System>()> runtimes_detect = [] {
    auto system = std::make_shared<runtimes::System>();
    system->probe.home = "/nonexistent/corvantis-test-home";
    return std::shared_ptr<const runtimes::System>(std::move(system));
  };
  std::map<std::string, std::string> environment;
  std::vector<std::string> system_languages;
  // The data folder and the updater service of states managed from here on.
  std::filesystem::path data_dir = "/tmp";
  std::shared_ptr<updater::Updater> update_service = updater::unconfigured_updater();
  shell::headless::HeadlessShell shell{options()};
  rt::Runtime runtime{rt::RuntimeOptions{1, 1}};
  std::shared_ptr<ManualWallClock> clock = std::make_shared<ManualWallClock>(kNowMs);
  App app{shell, runtime};
  Dispatcher dispatcher{app, "app://localhost"};
};

}  // namespace cv::app::test
