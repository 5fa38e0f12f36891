// The ports commands as the page calls them, on real processes and sockets.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <future>

#include "cv/process/child.hpp"
#include "cv/testing/log_capture.hpp"
#include "dispatch_call.hpp"
#include "kernel/commands.hpp"
#include "loopback_listener.hpp"
#include "ports/commands.hpp"
#include "ports/module.hpp"
#include "test_shell.hpp"

namespace cv::app {
namespace {

constexpr std::string_view kOrigin = "app://localhost";

shell::ShellOptions with_url_opener() {
  shell::ShellOptions o = test::headless_options();
  o.url_opener = shell::UrlOpenerOptions{};
  return o;
}

class PortsCommands : public ::testing::Test {
 protected:
  PortsCommands() { PortsModule::register_commands(dispatcher); }

  std::string call(std::string_view name, std::string args = "{}") {
    return test::call_command(dispatcher, name, std::move(args), {.origin = std::string(kOrigin)});
  }

  static process::Child sleeper() {
    auto child = process::spawn({"sleep", {"30"}, {}});
    if (!child) throw std::runtime_error("sleep did not start");
    return std::move(*child);
  }

  testing::LogCapture logs;
  shell::headless::HeadlessShell shell{with_url_opener()};
  rt::Runtime runtime{rt::RuntimeOptions{1, 1}};
  App app{shell, runtime};
  Dispatcher dispatcher{app, std::string(kOrigin)};
};

TEST_F(PortsCommands, ScanListsOurListeningSocketWithUs) {
  std::uint16_t port = 0;
  std::string answer;
  {
    test::LoopbackListener listener;
    port = listener.port();
    answer = call("ports_scan");
  }
  EXPECT_TRUE(answer.starts_with("ok [")) << answer;
  const std::string entry = R"({"port":)" + std::to_string(port) + R"(,"addrs":["127.0.0.1"],"pid":)" +
                            std::to_string(::getpid()) + R"(,"process":)";
  EXPECT_NE(answer.find(entry), std::string::npos) << answer;
}

TEST_F(PortsCommands, KillRefusesIdsThatAreNotOneOtherProcessAndStillLogs) {
  process::Child bystander = sleeper();
  const std::uint32_t self = static_cast<std::uint32_t>(::getpid());
  for (const std::uint32_t pid : {0u, 1u, self, 4294967295u}) {
    const std::string n = std::to_string(pid);
    EXPECT_EQ(call("ports_kill", R"({"pid":)" + n + R"(,"force":true})"),
              R"(rejected {"code":"invalid","message":"refusing to kill process )" + n + R"("})");
  }
  EXPECT_EQ(logs.lines,
            (std::vector<std::string>{
                "INFO corvantis_lib::commands::ports kill requested pid=0 force=true",
                "INFO corvantis_lib::commands::ports kill requested pid=1 force=true",
                "INFO corvantis_lib::commands::ports kill requested pid=" + std::to_string(self) + " force=true",
                "INFO corvantis_lib::commands::ports kill requested pid=4294967295 force=true",
            }));
  // What ends the bystander is this kill, not a stray signal of the ones refused.
  ASSERT_TRUE(process::spawn({"kill", {"-KILL", std::to_string(bystander.pid())}, {}})->reap());
  EXPECT_EQ(bystander.reap(), (process::ExitStatus{128 + SIGKILL, SIGKILL}));
}

TEST_F(PortsCommands, KillStopsAProcessAndAnEndedOneIsNotFoundAndNotAlive) {
  process::Child child = sleeper();
  const std::string pid = std::to_string(child.pid());
  EXPECT_EQ(call("ports_is_alive", R"({"pid":)" + pid + "}"), "ok true");
  EXPECT_EQ(call("ports_kill", R"({"pid":)" + pid + R"(,"force":false})"), "ok null");
  EXPECT_EQ(child.reap(), (process::ExitStatus{128 + SIGTERM, SIGTERM}));
  EXPECT_EQ(call("ports_kill", R"({"pid":)" + pid + R"(,"force":false})"),
            R"(rejected {"code":"not_found","message":"process )" + pid + R"( not found"})");
  EXPECT_EQ(call("ports_is_alive", R"({"pid":)" + pid + "}"), "ok false");
  EXPECT_EQ(call("ports_is_alive", R"({"pid":4294967295})"), "ok false");
  EXPECT_EQ(logs.lines.front(), "INFO corvantis_lib::commands::ports kill requested pid=" + pid + " force=false");
}

TEST_F(PortsCommands, OpenHandsTheLoopbackUrlToTheOpener) {
  EXPECT_EQ(call("ports_open", R"({"port":5173})"), "ok null");
  EXPECT_EQ(call("ports_open", R"({"port":0})"), "ok null");
  EXPECT_EQ(shell.recording_url_opener()->opened(),
            (std::vector<std::string>{"http://localhost:5173", "http://localhost:0"}));
  shell.recording_url_opener()->fail_with(shell::Error{shell::ErrorKind::platform, "no browser"});
  const std::string refused = call("ports_open", R"({"port":80})");
  EXPECT_TRUE(refused.starts_with(R"(rejected {"code":"internal","message":)")) << refused;
  EXPECT_NE(refused.find("no browser"), std::string::npos) << refused;
}

TEST_F(PortsCommands, StopContainerIsUnsupportedAndLogged) {
  EXPECT_EQ(call("ports_stop_container", R"({"id":"abc"})"),
            R"(rejected {"code":"unsupported","message":"cannot stop container abc on this platform"})");
  EXPECT_EQ(logs.lines,
            std::vector<std::string>{"INFO corvantis_lib::commands::ports container stop requested id=abc"});
}

}  // namespace
}  // namespace cv::app
