#include "cv/ports/browse.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "cv/ports/ports.hpp"
#include "cv/process/child.hpp"
#include "cv/process/signals.hpp"
#include "cv/testing/http_mirror.hpp"
#include "cv/testing/https_server.hpp"
#include "cv/testing/test_ca.hpp"
#include "cv/testing/wait.hpp"

namespace cv::ports {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// The first string of a Reach is the host as a URL writes it, with brackets round an IPv6 address;
// the second is the bare address.
TEST(ReachOf, LocalhostWhereItReachesTheListenerElseTheListenersOwnAddress) {
  struct Case {
    const char* name;
    std::vector<std::string> addrs;
    Reach reach;
  };
  // Order matters only among equals: of two LAN addresses the first is taken, but a wildcard wins
  // over a LAN address listed before it. Texts that are no plain address are passed over, and when
  // none is left the answer is localhost on 127.0.0.1.
  const Case cases[] = {
      {"every IPv4 address", {"0.0.0.0"}, {"localhost", "127.0.0.1"}},
      {"every IPv6 address", {"::"}, {"localhost", "::1"}},
      {"the IPv4 loopback", {"127.0.0.1"}, {"localhost", "127.0.0.1"}},
      {"the IPv6 loopback", {"::1"}, {"localhost", "::1"}},
      {"both loopbacks", {"::1", "127.0.0.1"}, {"localhost", "::1"}},
      {"another loopback address", {"127.0.0.2"}, {"127.0.0.2", "127.0.0.2"}},
      {"a LAN address", {"192.168.1.5"}, {"192.168.1.5", "192.168.1.5"}},
      {"a LAN address beside a wildcard", {"192.168.1.5", "0.0.0.0"}, {"localhost", "127.0.0.1"}},
      {"an IPv6 address", {"fd00::5"}, {"[fd00::5]", "fd00::5"}},
      {"an IPv6 address in long form", {"fd00:0:0:0:0:0:0:5"}, {"[fd00::5]", "fd00::5"}},
      {"the mapped IPv4 loopback", {"::ffff:127.0.0.1"}, {"localhost", "127.0.0.1"}},
      {"a mapped IPv4 address", {"::ffff:10.0.0.7"}, {"10.0.0.7", "10.0.0.7"}},
      {"the first of two addresses", {"10.0.0.7", "10.0.0.8"}, {"10.0.0.7", "10.0.0.7"}},
      {"no address", {}, {"localhost", "127.0.0.1"}},
      {"a text that is no address", {"not an address", "10.1.2.3"}, {"10.1.2.3", "10.1.2.3"}},
      {"an empty text", {""}, {"localhost", "127.0.0.1"}},
      {"a host name", {"example.org"}, {"localhost", "127.0.0.1"}},
      {"a URL smuggled in", {"10.0.0.1/x?y"}, {"localhost", "127.0.0.1"}},
      {"an address with a zone", {"fe80::1%eth0"}, {"localhost", "127.0.0.1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(reach_of(c.addrs), c.reach) << c.name;
}

TEST(BeginsTlsRecord, AHandshakeOrAnAlertOfVersionThree) {
  struct Case {
    const char* name;
    std::string reply;
    bool tls;
  };
  // The `s` suffix keeps the zero bytes; a plain literal would end at the first one. Three bytes
  // are enough for a yes: the record type, then the major and minor version.
  const Case cases[] = {
      {"a server hello", "\x16\x03\x03\x00\x7a\x02"s, true},
      {"a hello of TLS 1.0's record", "\x16\x03\x01\x00\x10"s, true},
      {"an alert", "\x15\x03\x03\x00\x02\x02\x28"s, true},
      {"only the first three bytes", "\x16\x03\x03"s, true},
      {"a plain HTTP answer", "HTTP/1.1 400 Bad Request\r\n", false},
      {"nothing", "", false},
      {"cut after two bytes", "\x16\x03"s, false},
      {"SSL 2's version", "\x16\x02\x00"s, false},
      {"a version beyond 1.3", "\x16\x03\x05"s, false},
      {"application data", "\x17\x03\x03"s, false},
      {"zeros", "\0\0\0\0\0"s, false},
  };
  for (const auto& c : cases) EXPECT_EQ(begins_tls_record(c.reply), c.tls) << c.name;
}

TEST(TlsProbeHello, ItsLengthsAddUp) {
  const std::string hello = tls_probe_hello();
  // The checks below read up to byte 8, so a shorter hello has to stop the test here.
  ASSERT_GT(hello.size(), 9u);
  // Goes through unsigned char, because a byte of 0x80 or more may be negative as a char and would
  // become a huge size.
  const auto byte = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(hello[i])); };
  EXPECT_EQ(hello.substr(0, 3), "\x16\x03\x01"s);
  // The record header takes 5 bytes and the handshake header 4 more, and each length counts what
  // follows it. A hello of 100 bytes would carry 95 here and 91 in the handshake.
  EXPECT_EQ((byte(3) << 8) | byte(4), hello.size() - 5);
  EXPECT_EQ(byte(5), 1u);  // a client hello
  EXPECT_EQ((byte(6) << 16) | (byte(7) << 8) | byte(8), hello.size() - 9);
}

// A socket on `address` that takes connections into its backlog and never answers.
class SilentListener {
 public:
  explicit SilentListener(const char* address) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &a.sin_addr);
    socklen_t len = sizeof a;
    // The port in `a` is still 0 at bind, so the kernel picks one and getsockname reads it back.
    // The chain stops at the first failure, so check ok() before using port().
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) == 0 && ::listen(fd_, 4) == 0 &&
          ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0;
    port_ = ntohs(a.sin_port);
  }
  ~SilentListener() { ::close(fd_); }
  bool ok() const { return ok_; }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  bool ok_ = false;
  std::uint16_t port_ = 0;
};

std::uint16_t port_of(const std::string& base_address) {
  return static_cast<std::uint16_t>(std::stoi(base_address.substr(base_address.rfind(':') + 1)));
}

// Four ports are probed: one answering TLS, one plain HTTP, one with no listener and one that
// accepts but stays silent. Only the first may give https; the others fall back to http.
TEST(BrowseUrl, HttpsWhereThePortAnswersTlsOnTheHostThatReachesIt) {
  auto ca = cv::testing::TestCa::make();
  ASSERT_TRUE(ca) << ca.error();
  auto certificate = ca->issue({{"localhost"}, {"127.0.0.1"}});
  ASSERT_TRUE(certificate) << certificate.error();
  auto tls = cv::testing::LoopbackHttpsServer::start(*certificate);
  ASSERT_TRUE(tls) << tls.error();
  auto plain = cv::testing::LoopbackHttpServer::start();
  ASSERT_TRUE(plain) << plain.error();
  SilentListener silent("127.0.0.2");
  ASSERT_TRUE(silent.ok());
  std::uint16_t nothing = 0;
  {
    const SilentListener closed("127.0.0.1");  // its port is free again once it closes
    nothing = closed.port();
  }

  const std::uint16_t tls_port = port_of((*tls)->base_address());
  const std::uint16_t plain_port = port_of((*plain)->base_address());
  EXPECT_EQ(browse_url(tls_port, 2s), "https://localhost:" + std::to_string(tls_port));
  EXPECT_EQ(browse_url(plain_port, 2s), "http://localhost:" + std::to_string(plain_port));
  EXPECT_EQ(browse_url(nothing, 2s), "http://localhost:" + std::to_string(nothing));
  // The kernel completes the connection from the backlog, so the probe gets through and then waits
  // for a reply that never comes. The limit of 300 ms has to end that wait; 2 s leaves room for a
  // slow machine.
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(browse_url(silent.port(), 300ms), "http://127.0.0.2:" + std::to_string(silent.port()));
  EXPECT_LT(std::chrono::steady_clock::now() - before, 2s) << "a silent port holds the probe up";
}

// The case of a development server told to bind 127.0.0.2: Debian's python3 -m http.server.
TEST(BrowseUrl, AServerBoundToAnotherLoopbackAddressIsOpenedThere) {
  // Port 0 lets the server pick a free port, which the test then learns from the listing by pid.
  auto child = process::spawn({"/usr/bin/python3", {"-m", "http.server", "0", "--bind", "127.0.0.2"}, {}});
  ASSERT_TRUE(child);
  std::optional<records::PortEntry> row;
  // The child needs time to start and bind, so the listing is repeated until its row shows up.
  ASSERT_TRUE(cv::testing::eventually([&] {
    const auto ports = list_ports();
    if (ports)
      for (const auto& e : *ports)
        if (e.pid == child->pid()) row = e;
    return row.has_value();
  }));
  // This address has to reach browse_url through the port alone: the call below is not told where
  // the server is bound.
  EXPECT_EQ(row->addrs, std::vector<std::string>{"127.0.0.2"});
  EXPECT_EQ(browse_url(row->port, 2s), "http://127.0.0.2:" + std::to_string(row->port));
  ASSERT_TRUE(process::signal_group(child->pid(), SIGTERM));
  (void)child->reap();
}

}  // namespace
}  // namespace cv::ports
