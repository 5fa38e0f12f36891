// A started program on the headless shell: state with an in-memory database,
// the fake platform, a manual clock and fixed UI-language sources, the three
// windows, and the dispatcher with every command.
#pragma once

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "commands/commands.hpp"
#include "dispatch_call.hpp"
#include "config/shell_config.hpp"
#include "cv/platform/fake/platform.hpp"
#include "state.hpp"
#include "test_shell.hpp"

namespace cv::app::test {

inline constexpr std::int64_t kNowMs = 1'700'000'000'000;

class AppFixture : public ::testing::Test {
 protected:
  explicit AppFixture(ClipboardSettings clipboard = {}) {
    for (const auto& w : shell_config().windows) EXPECT_TRUE(shell.create_window(w));
    StateServices services{platform::fake::make_platform().platform, clock,
                           LanguageSources{[this](const char* name) -> std::optional<std::string> {
                                             auto it = environment.find(name);
                                             if (it == environment.end()) return std::nullopt;
                                             return it->second;
                                           },
                                           [this] { return system_languages; }}};
    app.manage(std::make_shared<AppState>(std::move(*core::Database::open(":memory:", {})), "dev", "/tmp",
                                          records::LangPref::Auto, std::move(services), std::move(clipboard)));
    register_commands(dispatcher);
  }

  static shell::ShellOptions options() {
    auto o = headless_options();
    o.autostart = shell::AutostartOptions{{"--background"}};
    return o;
  }

  AppState& state() { return *app.state(); }

  std::string call(std::string_view name, std::string args = "{}") {
    return call_command(dispatcher, name, std::move(args));
  }

  std::map<std::string, std::string> environment;
  std::vector<std::string> system_languages;
  shell::headless::HeadlessShell shell{options()};
  rt::Runtime runtime{rt::RuntimeOptions{1, 1}};
  std::shared_ptr<ManualWallClock> clock = std::make_shared<ManualWallClock>(kNowMs);
  App app{shell, runtime};
  Dispatcher dispatcher{app, "app://localhost"};
};

}  // namespace cv::app::test
