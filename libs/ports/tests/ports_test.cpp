/*
 * Tests the listing, stopping and liveness checks, on made-up proc folders where exact rows matter
 * and on real processes where signals and timing do. The usual path with a real server is to spawn
 * it, poll until its listener is in the scan, and hand the port and start time from that row back
 * to kill_process as the owner seen. Children are then reaped where the exit status shows which
 * signal ended them. The machine has to provide /usr/bin/python3, sleep and id.
 */
#include "cv/ports/ports.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "cv/json/codec.hpp"
#include "cv/ports/sockets.hpp"
#include "cv/process/child.hpp"
#include "cv/process/signals.hpp"
#include "cv/testing/temp_dir.hpp"
#include "cv/testing/wait.hpp"
#include "fake_proc.hpp"

namespace cv::ports {
namespace {

using test::FakeProc;

// A TCP socket listening on `address` (IPv6 ones only on IPv6), on `port` (0: any).
class Listener {
 public:
  Listener(const char* address, std::uint16_t port) {
    const bool v6 = std::string_view(address).find(':') != std::string_view::npos;
    fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    // Without this an IPv6 wildcard socket could also claim the IPv4 side of the port and clash
    // with an IPv4 listener there.
    if (v6) ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    // Large enough and suitably aligned for both address families.
    sockaddr_storage ss{};
    socklen_t len;
    if (v6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
      a->sin6_family = AF_INET6;
      a->sin6_port = htons(port);
      ::inet_pton(AF_INET6, address, &a->sin6_addr);
      len = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&ss);
      a->sin_family = AF_INET;
      a->sin_port = htons(port);
      ::inet_pton(AF_INET, address, &a->sin_addr);
      len = sizeof *a;
    }
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&ss), len) == 0 && ::listen(fd_, 4) == 0;
    // With port 0 the kernel chooses, so the real number is read back. It stays 0 when the socket
    // is not listening.
    if (ok_ && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len) == 0)
      port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                       : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  }
  ~Listener() { ::close(fd_); }
  // A copy would close the same descriptor a second time.
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  bool ok() const { return ok_; }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  bool ok_ = false;
  std::uint16_t port_ = 0;
};

// getline drops the newline, as read_comm does, so the two names can be compared directly.
std::string own_comm() {
  std::ifstream in("/proc/self/comm");
  std::string s;
  std::getline(in, s);
  return s;
}

TEST(ListPorts, OneProcessOnOnePortOverBothLoopbacksIsOneEntry) {
  Listener v4("127.0.0.1", 0);
  ASSERT_TRUE(v4.ok());
  // Takes the port the kernel chose for the IPv4 listener, so that both sockets fall under one
  // port and one pid.
  Listener v6("::1", v4.port());
  ASSERT_TRUE(v6.ok()) << "no IPv6 loopback here";
  const auto ports = list_ports();
  ASSERT_TRUE(ports) << ports.error().text();
  std::vector<records::PortEntry> ours;
  for (const auto& e : *ports)
    if (e.port == v4.port()) ours.push_back(e);
  ASSERT_EQ(ours.size(), 1u);
  // Sorted, so the check does not depend on which table is read first.
  std::vector<std::string> addrs = ours[0].addrs;
  std::sort(addrs.begin(), addrs.end());
  EXPECT_EQ(addrs, (std::vector<std::string>{"127.0.0.1", "::1"}));
  EXPECT_EQ(ours[0].pid, static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(ours[0].process, own_comm());
  std::ifstream own("/proc/self/cmdline", std::ios::binary);
  // The expected text comes from this process's own file, so the test holds whatever name and
  // arguments it was started with.
  EXPECT_EQ(ours[0].cmdline, command_line_text(std::string(std::istreambuf_iterator<char>(own), {})));
  // An account is named only for listeners without a visible process.
  EXPECT_EQ(ours[0].user, std::nullopt);
  EXPECT_EQ(ours[0].container, std::nullopt);
  // An empty pid sorts before any number, so on each port the rows without a process come first.
  EXPECT_TRUE(std::is_sorted(ports->begin(), ports->end(), [](const auto& a, const auto& b) {
    return std::tie(a.port, a.pid) < std::tie(b.port, b.pid);
  }));
}

TEST(ListPorts, OnlyListeningTcpSocketsAreListedOnePerPortAndOwner) {
  FakeProc proc;
  // The inode ties a row to the process that holds it below. Inodes 5, 10 and 13 are held by none,
  // so those rows have to name an account instead.
  proc.table("tcp", {
                        {"0.0.0.0", 3000, 0x0A, 1},  // node on 3000, both families
                        {"127.0.0.1", 80, 0x0A, 2},  // two servers on 80
                        {"127.0.0.1", 80, 0x0A, 3},
                        {"10.0.0.5", 22, 0x01, 4},     // a connection, not a listener
                        {"0.0.0.0", 631, 0x0A, 5, 0},  // root's: owner not visible
                        {"127.0.0.1", 5432, 0x0A, 6},  // owner without arguments or a readable exe
                        {"127.0.0.1", 9000, 0x0A, 7},  // listed twice by the kernel
                        {"127.0.0.1", 9000, 0x0A, 8},
                        {"127.0.0.1", 631, 0x0A, 13, 3999999999u},  // an account with no name
                    });
  // The two rows of root on 631 share port and account and merge into one entry with two
  // addresses. The unnamed account on 631 stays separate and sorts first, as "3999999999" comes
  // before "root".
  proc.table("tcp6", {{"::", 3000, 0x0A, 9}, {"::", 631, 0x0A, 10, 0}});
  // UDP rows must not show up, although processes 810 and 700 hold those sockets.
  proc.table("udp", {{"0.0.0.0", 53, 0x07, 11}});
  proc.table("udp6", {{"::", 3000, 0x07, 12}});
  using namespace std::string_literals;
  // An octal escape takes up to three digits, so "\000" is written out in full before 3000. A
  // shorter "\0" would swallow the first digits of the port.
  proc.process(700, "node", "/usr/bin/node", {1, 9, 12}, "node\0server.js\0--port\0003000\0"s);
  // Title text padded with zero bytes: the whole run at the end has to go.
  proc.process(650, "nginx", "/usr/sbin/nginx", {3}, "nginx: master process /usr/sbin/nginx\0\0\0"s);
  proc.process(120, "httpd", "/usr/sbin/httpd", {2}, "/usr/sbin/httpd\0-DFOREGROUND\0"s);
  // Empty arguments and no exe link leave nothing to show, so the command line is null.
  proc.process(90, "postgres", std::nullopt, {6}, "");
  // No cmdline file here, so the exe path stands in. Both sockets have the same address, which
  // must be listed once.
  proc.process(800, "dup", "/opt/dup", {7, 8});
  proc.process(810, "dns", "/opt/dns", {11});
  // The start time is the 22nd field, 5123456. The other processes have no stat file and therefore
  // no start time.
  proc.stat(700, "700 (node) S 1 700 700 0 -1 4194560 3000 0 0 0 12 3 0 0 20 0 11 0 5123456 1148252160 12000\n");
  const auto ports = list_ports(proc.root());
  ASSERT_TRUE(ports) << ports.error().text();
  // Compared as JSON, so the field names, the nulls and the order of the rows are all checked at
  // once.
  EXPECT_EQ(
      json::to_json_text(*ports).str(),
      R"([{"port":80,"addrs":["127.0.0.1"],"pid":120,"process":"httpd","cmdline":"/usr/sbin/httpd -DFOREGROUND","user":null,"container":null,"started":null},)"
      R"({"port":80,"addrs":["127.0.0.1"],"pid":650,"process":"nginx","cmdline":"nginx: master process /usr/sbin/nginx","user":null,"container":null,"started":null},)"
      R"({"port":631,"addrs":["127.0.0.1"],"pid":null,"process":null,"cmdline":null,"user":"3999999999","container":null,"started":null},)"
      R"({"port":631,"addrs":["0.0.0.0","::"],"pid":null,"process":null,"cmdline":null,"user":"root","container":null,"started":null},)"
      R"({"port":3000,"addrs":["0.0.0.0","::"],"pid":700,"process":"node","cmdline":"node server.js --port 3000","user":null,"container":null,"started":5123456},)"
      R"({"port":5432,"addrs":["127.0.0.1"],"pid":90,"process":"postgres","cmdline":null,"user":null,"container":null,"started":null},)"
      R"({"port":9000,"addrs":["127.0.0.1"],"pid":800,"process":"dup","cmdline":"/opt/dup","user":null,"container":null,"started":null}])");
}

// Debian's python3 -m http.server on a free loopback port, serving
// `folder`. Named by its path, which is what its command line starts with
// (a python3 found on PATH may be a wrapper that starts another).
process::Child web_server(const std::string& folder, const std::string& address = "127.0.0.1") {
  auto child =
      process::spawn({"/usr/bin/python3", {"-m", "http.server", "0", "--bind", address, "--directory", folder}, {}});
  // Throws, because the fatal gtest assertions can only be used in functions that return void.
  if (!child) throw std::runtime_error("python3 did not start");
  return std::move(*child);
}

// A failed scan and a process that is not listening yet look the same to the caller, which suits
// polling.
std::optional<records::PortEntry> row_of(std::uint32_t pid) {
  const auto ports = list_ports();
  if (!ports) return std::nullopt;
  for (const auto& e : *ports)
    if (e.pid == pid) return e;
  return std::nullopt;
}

TEST(ListPorts, EachServerShowsTheCommandLineItWasStartedWith) {
  const std::vector<std::string> folders = {"/", "/tmp", "/usr"};
  std::vector<process::Child> servers;
  // All servers are started before any is looked up, so the rows have to be told apart by pid.
  for (const auto& folder : folders) servers.push_back(web_server(folder));
  for (std::size_t i = 0; i < servers.size(); ++i) {
    std::optional<records::PortEntry> row;
    // The lambda stores the row as it tests for it; once the wait succeeds, `row` is filled for
    // the checks below.
    ASSERT_TRUE(cv::testing::eventually([&] { return (row = row_of(servers[i].pid())).has_value(); }))
        << "server " << i << " never listened";
    EXPECT_EQ(row->cmdline, "/usr/bin/python3 -m http.server 0 --bind 127.0.0.1 --directory " + folders[i]);
    EXPECT_EQ(row->addrs, std::vector<std::string>{"127.0.0.1"});
    EXPECT_EQ(row->user, std::nullopt);
  }
}

// Asks the `id` program, so the expected name does not come from the lookup under test.
std::string own_user_name() {
  auto id = process::spawn({"id", {"-un"}, {}});
  if (!id) return {};
  std::string out;
  char buf[256];
  const process::Fd pipe = id->take_stdout();
  // Reads until the pipe closes, and only then is the child reaped.
  for (ssize_t n; (n = ::read(pipe.get(), buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  (void)id->reap();
  while (out.ends_with('\n')) out.pop_back();
  return out;
}

TEST(ListPorts, AListenerWhoseProcessIsHiddenNamesItsAccount) {
  // The kernel's own tables in a proc folder without process folders: every
  // listener is one whose process we may not look into.
  cv::testing::TempDir hidden;
  std::filesystem::create_directory_symlink("/proc/self/net", hidden.path() / "net");
  process::Child server = web_server("/");
  // The ordinary scan is needed first: the hidden folder has no pids, so the server can be found
  // there only by its port.
  std::optional<records::PortEntry> seen;
  ASSERT_TRUE(cv::testing::eventually([&] { return (seen = row_of(server.pid())).has_value(); }));
  const auto ports = list_ports(hidden.path());
  ASSERT_TRUE(ports) << ports.error().text();
  const auto row = std::find_if(ports->begin(), ports->end(), [&](const auto& e) { return e.port == seen->port; });
  ASSERT_NE(row, ports->end());
  EXPECT_EQ(row->pid, std::nullopt);
  EXPECT_EQ(row->process, std::nullopt);
  EXPECT_EQ(row->cmdline, std::nullopt);
  // The row has lost its pid, so the account must be there, and the server runs under the account
  // of the test.
  EXPECT_EQ(row->user, own_user_name());
}

TEST(ListPorts, AMachineWithoutListenersGivesAnEmptyListAndABrokenTableAnError) {
  FakeProc quiet;
  // An established connection is no listener. The missing tcp6 and udp6 tables count as empty, so
  // the listing still succeeds.
  quiet.table("tcp", {{"10.0.0.5", 22, 0x01, 1}});
  quiet.table("udp", {});
  const auto none = list_ports(quiet.root());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  FakeProc broken;
  // The TCP table is present and the UDP one is not. That fails the whole listing, although UDP
  // rows would not be shown anyway.
  broken.table("tcp", {});
  const auto failed = list_ports(broken.root());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), PortsError(PortsError::Other{"Failed to get UDP table"}));
}

// Holds no listener, and ends by itself after 30 seconds.
process::Child sleeper() {
  auto child = process::spawn({"sleep", {"30"}, {}});
  if (!child) throw std::runtime_error("sleep did not start");
  return std::move(*child);
}

// For kill(2), 0 means the caller's own group and -1 everyone it may signal. 4294967295 turns into
// -1 and 2147483648 into a negative number when converted to a signed 32-bit pid. The owner passed
// along does not matter, since the refusal comes before it is checked.
TEST(KillProcess, IdsThatAreNotOneOtherProcessAreRefusedBeforeAnySignal) {
  // A bystander that any stray signal to a group or to everyone would reach.
  process::Child bystander = sleeper();
  const std::uint32_t self = static_cast<std::uint32_t>(::getpid());
  for (const std::uint32_t pid : {0u, 1u, self, 2147483648u, 4294967295u}) {
    EXPECT_EQ(kill_process(pid, false, {80, 1}), cv::unexpected(PortsError(PortsError::Refused{pid}))) << pid;
    EXPECT_EQ(kill_process(pid, true, {80, 1}), cv::unexpected(PortsError(PortsError::Refused{pid}))) << pid;
  }
  // Still running: what ends it now is a signal of ours, not a stray one.
  ASSERT_TRUE(process::send_signal(bystander.pid(), SIGKILL));
  // SIGKILL is 9, so the expected status is 137. An earlier stray SIGTERM would have left 143.
  EXPECT_EQ(bystander.reap(), (process::ExitStatus{128 + SIGKILL, SIGKILL}));
}

// A web server as the scan lists it, once it listens.
records::PortEntry listed(const process::Child& server) {
  // Polls, because the server binds some time after it is spawned.
  std::optional<records::PortEntry> row;
  if (!cv::testing::eventually([&] { return (row = row_of(server.pid())).has_value(); }))
    throw std::runtime_error("the server never listened");
  return *row;
}

TEST(KillProcess, StopsTheListenerTheScanSawGentlyOrByForce) {
  for (const bool force : {false, true}) {
    process::Child server = web_server("/");
    const auto row = listed(server);
    ASSERT_TRUE(row.started);
    EXPECT_TRUE(kill_process(server.pid(), force, {row.port, row.started}));
    const int signal = force ? SIGKILL : SIGTERM;
    // The status names the signal that ended the server, 143 for SIGTERM and 137 for SIGKILL,
    // which shows that `force` picked the right one.
    EXPECT_EQ(server.reap(), (process::ExitStatus{128 + signal, signal})) << force;
  }
}

TEST(KillProcess, AProcessThatIsNotTheOwnerTheScanSawIsNeverSignalled) {
  process::Child server = web_server("/");
  const auto row = listed(server);
  ASSERT_TRUE(row.started);
  const std::uint32_t pid = server.pid();
  struct Case {
    const char* name;
    SeenOwner seen;
  };
  // Each case changes one half of the pair and keeps the other right, so each check is shown to
  // refuse on its own.
  const Case cases[] = {
      // What a pid given to another process looks like: it started at another time.
      {"another start time", {row.port, *row.started + 1}},
      {"an earlier start time", {row.port, *row.started - 1}},
      {"no start time", {row.port, std::nullopt}},
      {"a port it does not listen on", {static_cast<std::uint16_t>(row.port == 1 ? 2 : 1), row.started}},
  };
  for (const auto& c : cases) {
    // Sent with force: the server could not ignore a SIGKILL, so a signal that slipped through
    // would show.
    EXPECT_EQ(kill_process(pid, true, c.seen), cv::unexpected(PortsError(PortsError::NotFound{pid}))) << c.name;
    // A wait of zero only asks for the current state. A failed wait is taken as ended, so it fails
    // the check rather than hiding a problem.
    EXPECT_FALSE(server.wait_ended_for(std::chrono::milliseconds(0)).value_or(true)) << c.name;
  }
  // A process that has the same start time but no listener there: a sleeper holds none.
  process::Child sleeping = sleeper();
  // The start time is the sleeper's own and correct, so only the missing listener can lead to the
  // refusal.
  const auto started = read_start_time("/proc", sleeping.pid());
  ASSERT_TRUE(started);
  EXPECT_EQ(kill_process(sleeping.pid(), true, {row.port, started}),
            cv::unexpected(PortsError(PortsError::NotFound{sleeping.pid()})));
  EXPECT_TRUE(is_process_alive(sleeping.pid(), started));
  EXPECT_TRUE(is_process_alive(pid, row.started));
  // The unchanged pair from the scan works, so the refusals above came from the altered values and
  // not from a server that cannot be stopped.
  ASSERT_TRUE(kill_process(pid, false, {row.port, row.started}));
  EXPECT_EQ(server.reap(), (process::ExitStatus{128 + SIGTERM, SIGTERM}));
}

TEST(KillProcess, AnEndedProcessIsNotAliveBeforeItsParentCollectsItAndNotFoundAfter) {
  process::Child server = web_server("/");
  const std::uint32_t pid = server.pid();
  const auto row = listed(server);
  EXPECT_TRUE(is_process_alive(pid));
  EXPECT_TRUE(is_process_alive(pid, row.started));
  // With a start time given, a live pid is not enough: one tick of difference means another
  // process.
  EXPECT_FALSE(is_process_alive(pid, *row.started + 1));
  ASSERT_TRUE(kill_process(pid, false, {row.port, row.started}));
  // Waits for the end without collecting the child, so its pid and proc folder remain for the
  // checks that follow.
  ASSERT_TRUE(server.wait_ended());
  // A zombie now: it still holds its id, but it has ended and its sockets are gone.
  ASSERT_TRUE(std::filesystem::exists("/proc/" + std::to_string(pid)));
  EXPECT_FALSE(is_process_alive(pid));
  EXPECT_FALSE(row_of(pid).has_value());
  // The zombie has no descriptors left, so it no longer counts as the owner of the port.
  EXPECT_EQ(kill_process(pid, false, {row.port, row.started}), cv::unexpected(PortsError(PortsError::NotFound{pid})));
  // Collecting the child frees its pid. From here there is no process left to find, yet the
  // answers must stay the same.
  ASSERT_TRUE(server.reap());
  EXPECT_FALSE(is_process_alive(pid));
  EXPECT_EQ(kill_process(pid, false, {row.port, row.started}), cv::unexpected(PortsError(PortsError::NotFound{pid})));
}

TEST(IsProcessAlive, AStatThatDoesNotReadLeavesTheAnswerToTheSignal) {
  // Our own pid certainly exists, so only the stat text can change the answer.
  const std::uint32_t self = static_cast<std::uint32_t>(::getpid());
  struct Case {
    const char* name;
    std::optional<std::string> stat;
    bool alive;
  };
  // "garbage" has no parentheses and therefore no state. Like a missing file, that counts as
  // alive, because the process is known to exist.
  const Case cases[] = {
      {"sleeping", "1 (x) S 0\n", true},      {"a zombie", "1 (x) Z 0\n", false},
      {"dead", "1 (x) X 0\n", false},         {"a stat that does not read", "garbage", true},
      {"no stat at all", std::nullopt, true},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so that no stat is left over from the one before.
    FakeProc proc;
    if (c.stat) proc.stat(self, *c.stat);
    EXPECT_EQ(is_process_alive(self, std::nullopt, proc.root()), c.alive) << c.name;
  }
}

TEST(IsProcessAlive, AnswersForEveryId) {
  EXPECT_TRUE(is_process_alive(static_cast<std::uint32_t>(::getpid())));
  // Process 1 usually belongs to root, so the answer must be yes even where we may not signal it.
  EXPECT_TRUE(is_process_alive(1));
  // None of these names a single process. Passed straight to kill(2), 0 and the value that turns
  // into -1 would address groups of processes and could look alive.
  EXPECT_FALSE(is_process_alive(0));
  EXPECT_FALSE(is_process_alive(2147483648u));
  EXPECT_FALSE(is_process_alive(4294967295u));
}

}  // namespace
}  // namespace cv::ports
