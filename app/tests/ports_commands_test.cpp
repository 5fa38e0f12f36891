// The ports commands as the page calls them, on real processes and sockets.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <future>

#include "cv/ports/ports.hpp"
#include "cv/process/child.hpp"
#include "cv/process/signals.hpp"
#include "cv/testing/https_server.hpp"
#include "cv/testing/log_capture.hpp"
#include "cv/testing/test_ca.hpp"
#include "cv/testing/wait.hpp"
#include "dispatch_call.hpp"
#include "kernel/commands.hpp"
#include "loopback_listener.hpp"
#include "ports/commands.hpp"
#include "ports/module.hpp"
#include "test_shell.hpp"

namespace cv::app {
namespace {

// Given both to the dispatcher and to each call, so that the calls count as coming from the app's
// own page.
constexpr std::string_view kOrigin = "app://localhost";

// Headless options plus an opener; the open test reads back through recording_url_opener() what
// was handed to it.
shell::ShellOptions with_url_opener() {
  shell::ShellOptions o = test::headless_options();
  o.url_opener = shell::UrlOpenerOptions{};
  return o;
}

// Registers the ports commands alone and calls the dispatcher directly, without the shell's
// permission check. logs is declared first, so it is capturing before the other members are built
// and goes last.
class PortsCommands : public ::testing::Test {
 protected:
  PortsCommands() { PortsModule::register_commands(dispatcher); }

  // Returns the outcome as one string, "ok <json>" or "rejected <json>", which lets a test compare
  // success and failure in the same way.
  std::string call(std::string_view name, std::string args = "{}") {
    return test::call_command(dispatcher, name, std::move(args), {.origin = std::string(kOrigin)});
  }

  // A child of our own that does nothing; it ends by itself after 30 seconds if a test never gets
  // to signal it.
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

// The scan reads the real socket table, where other processes may be listening too, so the test
// looks for its own row and does not compare the whole list.
TEST_F(PortsCommands, ScanListsOurListeningSocketWithUs) {
  std::uint16_t port = 0;
  std::string answer;
  {
    // The listener has to stay open until the scan has answered; the inner block closes it
    // afterwards, while port and answer live on for the checks.
    test::LoopbackListener listener;
    port = listener.port();
    answer = call("ports_scan");
  }
  EXPECT_TRUE(answer.starts_with("ok [")) << answer;
  // The expected text stops right after the "process" key, because the name that follows depends
  // on how the test binary is called.
  const std::string entry = R"({"port":)" + std::to_string(port) + R"(,"addrs":["127.0.0.1"],"pid":)" +
                            std::to_string(::getpid()) + R"(,"process":)";
  EXPECT_NE(answer.find(entry), std::string::npos) << answer;
}

// To kill(2), 0 means the caller's process group and 4294967295 read as a signed pid is -1, every
// process we may signal; 1 is init and self is this test. Each is refused, and the request is
// logged all the same.
TEST_F(PortsCommands, KillRefusesIdsThatAreNotOneOtherProcessAndStillLogs) {
  process::Child bystander = sleeper();
  const std::uint32_t self = static_cast<std::uint32_t>(::getpid());
  for (const std::uint32_t pid : {0u, 1u, self, 4294967295u}) {
    const std::string n = std::to_string(pid);
    EXPECT_EQ(call("ports_kill", R"({"pid":)" + n + R"(,"force":true,"port":80,"started":1})"),
              R"(rejected {"code":"invalid","message":"refusing to kill process )" + n + R"("})");
  }
  // Compared as a whole: one line per request in the order of the calls, with nothing further
  // logged for the refusals.
  EXPECT_EQ(logs.lines,
            (std::vector<std::string>{
                "INFO corvantis_lib::commands::ports kill requested pid=0 force=true",
                "INFO corvantis_lib::commands::ports kill requested pid=1 force=true",
                "INFO corvantis_lib::commands::ports kill requested pid=" + std::to_string(self) + " force=true",
                "INFO corvantis_lib::commands::ports kill requested pid=4294967295 force=true",
            }));
  // What ends the bystander is this signal, not a stray one of the kills refused.
  ASSERT_TRUE(process::send_signal(bystander.pid(), SIGKILL));
  // The exit code follows the shell's convention: 128 + 9 = 137 for SIGKILL.
  EXPECT_EQ(bystander.reap(), (process::ExitStatus{128 + SIGKILL, SIGKILL}));
}

// Debian's python3 -m http.server on a free loopback port, and its row once it listens.
struct WebServer {
  process::Child child;
  records::PortEntry row;
};

// Port 0 lets the system choose a free port, so the number is only known from the scan. The
// function keeps scanning until a row with the child's pid turns up.
WebServer web_server() {
  auto child = process::spawn({"/usr/bin/python3", {"-m", "http.server", "0", "--bind", "127.0.0.1"}, {}});
  if (!child) throw std::runtime_error("python3 did not start");
  std::optional<records::PortEntry> row;
  // A failed scan or one without our row just leaves row empty, and the next attempt tries again.
  const bool listens = cv::testing::eventually([&] {
    if (const auto ports = ports::list_ports())
      for (const auto& e : *ports)
        if (e.pid == child->pid()) row = e;
    return row.has_value();
  });
  // listens is tested first because row may be empty otherwise. A row without a start time is no
  // use either, as the kill test dereferences it.
  if (!listens || !row->started) throw std::runtime_error("the server never listened");
  return {std::move(*child), *row};
}

// The refused requests use force and the accepted one does not. The final status of SIGTERM, 128 +
// 15 = 143, therefore also shows that none of the refused ones sent SIGKILL.
TEST_F(PortsCommands, KillStopsOnlyTheListenerTheScanSaw) {
  WebServer server = web_server();
  const std::string pid = std::to_string(server.child.pid());
  const std::string port = std::to_string(server.row.port);
  const std::string started = std::to_string(*server.row.started);
  const std::string not_found = R"(rejected {"code":"not_found","message":"process )" + pid + R"( not found"})";
  // The same pid with another start time is what a pid given to a new process looks like.
  const std::string later = std::to_string(*server.row.started + 1);
  EXPECT_EQ(call("ports_kill", R"({"pid":)" + pid + R"(,"force":true,"port":)" + port + R"(,"started":)" + later + "}"),
            not_found);
  // A kill needs a matching start time: left out or negative, it is answered as if the process
  // were gone.
  EXPECT_EQ(call("ports_kill", R"({"pid":)" + pid + R"(,"force":true,"port":)" + port + "}"), not_found);
  EXPECT_EQ(call("ports_kill", R"({"pid":)" + pid + R"(,"force":true,"port":)" + port + R"(,"started":-1})"),
            not_found);
  EXPECT_EQ(call("ports_is_alive", R"({"pid":)" + pid + R"(,"started":)" + later + "}"), "ok false");
  EXPECT_EQ(call("ports_is_alive", R"({"pid":)" + pid + R"(,"started":)" + started + "}"), "ok true");
  // Unlike the kill, the alive check accepts a bare pid and then goes by the pid alone.
  EXPECT_EQ(call("ports_is_alive", R"({"pid":)" + pid + "}"), "ok true");
  // A wait of zero only looks, without blocking: the server has to be running still after the
  // three refusals.
  EXPECT_FALSE(*server.child.wait_ended_for(std::chrono::milliseconds(0)));

  const std::string seen = R"({"pid":)" + pid + R"(,"force":false,"port":)" + port + R"(,"started":)" + started + "}";
  EXPECT_EQ(call("ports_kill", seen), "ok null");
  // Reaping comes before the next calls, since an ended child keeps its pid as a zombie until its
  // parent has collected it.
  EXPECT_EQ(server.child.reap(), (process::ExitStatus{128 + SIGTERM, SIGTERM}));
  EXPECT_EQ(call("ports_kill", seen), not_found);
  EXPECT_EQ(call("ports_is_alive", R"({"pid":)" + pid + R"(,"started":)" + started + "}"), "ok false");
  EXPECT_EQ(call("ports_is_alive", R"({"pid":4294967295})"), "ok false");
  // The first request was answered "not found" and is logged nevertheless, as the line is written
  // for the request and not for its success.
  EXPECT_EQ(logs.lines.front(), "INFO corvantis_lib::commands::ports kill requested pid=" + pid + " force=true");
}

// The scheme depends on what listens on the port: the TLS server gets https, the plain listener
// http, and port 0, where nothing can listen, http as well.
TEST_F(PortsCommands, OpenHandsTheListenersOwnUrlToTheOpener) {
  auto ca = cv::testing::TestCa::make();
  ASSERT_TRUE(ca) << ca.error();
  auto certificate = ca->issue({{"localhost"}, {"127.0.0.1"}});
  ASSERT_TRUE(certificate) << certificate.error();
  auto tls = cv::testing::LoopbackHttpsServer::start(*certificate);
  ASSERT_TRUE(tls) << tls.error();
  const std::string base = (*tls)->base_address();
  const std::string tls_port = base.substr(base.rfind(':') + 1);
  const test::LoopbackListener plain;
  const std::string plain_port = std::to_string(plain.port());

  EXPECT_EQ(call("ports_open", R"({"port":)" + tls_port + "}"), "ok null");
  EXPECT_EQ(call("ports_open", R"({"port":)" + plain_port + "}"), "ok null");
  EXPECT_EQ(call("ports_open", R"({"port":0})"), "ok null");
  // The addresses name localhost, though the listeners are bound to loopback, and come in the
  // order of the calls.
  EXPECT_EQ(shell.recording_url_opener()->opened(),
            (std::vector<std::string>{"https://localhost:" + tls_port, "http://localhost:" + plain_port,
                                      "http://localhost:0"}));
  // From here on the opener fails, so the next call shows the rejection and not another recorded
  // address.
  shell.recording_url_opener()->fail_with(shell::Error{shell::ErrorKind::platform, "no browser"});
  // The page says the address did not open in the user's words; the opener's own is the detail.
  EXPECT_EQ(call("ports_open", R"({"port":80})"),
            R"(rejected {"code":"internal","message":"no browser","reason":"open_failed",)"
            R"("values":{"address":"http://localhost:80"}})");
  EXPECT_EQ(logs.lines.back(), "INFO corvantis_lib::dispatch command failed reason=open_failed detail=no browser");
}

// The id reaches both the message and the log. The request line is the only one logged: this
// rejection adds no line from the dispatcher, as open_failed does.
TEST_F(PortsCommands, StopContainerIsUnsupportedAndLogged) {
  EXPECT_EQ(call("ports_stop_container", R"({"id":"abc"})"),
            R"(rejected {"code":"unsupported","message":"cannot stop container abc on this platform"})");
  EXPECT_EQ(logs.lines,
            std::vector<std::string>{"INFO corvantis_lib::commands::ports container stop requested id=abc"});
}

}  // namespace
}  // namespace cv::app
