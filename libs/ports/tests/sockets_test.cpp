#include "cv/ports/sockets.hpp"

#include <gtest/gtest.h>

#include "fake_proc.hpp"

namespace cv::ports {
namespace {

using test::FakeProc;
using test::Sock;

struct Seen {
  Protocol protocol;
  std::string address;
  std::uint16_t port;
  std::uint8_t state;
  std::uint64_t inode;
  friend bool operator==(const Seen&, const Seen&) = default;
};

std::vector<Seen> seen(const std::vector<SocketRow>& rows) {
  std::vector<Seen> out;
  for (const auto& r : rows) out.push_back({r.protocol, address_text(r), r.port, r.state, r.inode});
  return out;
}

TEST(SocketTables, AllFourTablesAreReadInTheKernelsNotation) {
  FakeProc proc;
  proc.table("tcp", {{"127.0.0.1", 8080, 0x0A, 101}, {"10.1.2.3", 443, 0x01, 102}}, "   9: not a socket line");
  proc.table("tcp6", {{"::1", 8080, 0x0A, 103}, {"2001:db8::ff00:42:8329", 65535, 0x0A, 104}});
  proc.table("udp", {{"0.0.0.0", 53, 0x07, 105}});
  proc.table("udp6", {{"fe80::1", 5353, 0x07, 106}});
  const auto rows = read_socket_tables(proc.root());
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(seen(*rows), (std::vector<Seen>{
                             {Protocol::Tcp, "127.0.0.1", 8080, 0x0A, 101},
                             {Protocol::Tcp, "10.1.2.3", 443, 0x01, 102},
                             {Protocol::Tcp, "::1", 8080, 0x0A, 103},
                             {Protocol::Tcp, "2001:db8::ff00:42:8329", 65535, 0x0A, 104},
                             {Protocol::Udp, "0.0.0.0", 53, 0x07, 105},
                             {Protocol::Udp, "fe80::1", 5353, 0x07, 106},
                         }));
  EXPECT_TRUE((*rows)[0].listening_tcp());
  EXPECT_FALSE((*rows)[1].listening_tcp());
  EXPECT_FALSE((*rows)[4].listening_tcp());
}

TEST(SocketTables, AMissingIpv6TableIsEmptyAndAnyOtherFailureFailsTheListing) {
  struct Case {
    const char* name;
    std::vector<std::string> tables;   // written empty
    std::vector<std::string> folders;  // in place of a table: present, unreadable as one
    cv::expected<std::size_t, std::string> rows;
  };
  const Case cases[] = {
      {"no IPv6 at all", {"tcp", "udp"}, {}, 0},
      {"no TCP table", {"tcp6", "udp", "udp6"}, {}, cv::unexpected(std::string("Failed to get TCP table"))},
      {"no UDP table", {"tcp", "tcp6", "udp6"}, {}, cv::unexpected(std::string("Failed to get UDP table"))},
      {"an unreadable TCP6 table",
       {"tcp", "udp", "udp6"},
       {"tcp6"},
       cv::unexpected(std::string("Failed to get TCP table"))},
      {"an unreadable UDP6 table",
       {"tcp", "tcp6", "udp"},
       {"udp6"},
       cv::unexpected(std::string("Failed to get UDP table"))},
  };
  for (const auto& c : cases) {
    FakeProc proc;
    for (const auto& t : c.tables) proc.table(t, {});
    for (const auto& f : c.folders) std::filesystem::create_directories(proc.root() / "net" / f);
    const auto rows = read_socket_tables(proc.root());
    if (c.rows) {
      ASSERT_TRUE(rows) << c.name;
      EXPECT_EQ(rows->size(), *c.rows) << c.name;
    } else {
      EXPECT_EQ(rows.error(), c.rows.error()) << c.name;
    }
  }
}

TEST(SocketOwners, TheLowestPidHoldingASocketOwnsIt) {
  FakeProc proc;
  proc.process(300, "worker", "/usr/sbin/srv", {11, 12});
  proc.process(200, "srv", "/usr/sbin/srv", {11});
  proc.process(400, "kworker/0:1", std::nullopt, {13});
  proc.process(500, "other", "/bin/other", {99});
  std::filesystem::create_directories(proc.root() / "self");  // not a process folder
  const auto owners = find_owners(proc.root(), {11, 12, 13, 14});
  ASSERT_EQ(owners.size(), 3u);
  EXPECT_EQ(owners.at(11).pid, 200u);
  EXPECT_EQ(owners.at(11).process, "srv");
  EXPECT_EQ(owners.at(12).pid, 300u);
  EXPECT_EQ(owners.at(12).executable, "/usr/sbin/srv");
  EXPECT_EQ(owners.at(13).process, "kworker/0:1");
  EXPECT_EQ(owners.at(13).executable, std::nullopt);
  EXPECT_FALSE(owners.contains(14));
}

TEST(SocketOwners, NamesThatAreNotUtf8AreDecodedWithReplacement) {
  FakeProc proc;
  proc.process(42,
               "bad\xff"
               "name",
               "/opt/caf\xe9", {7});
  const auto owners = find_owners(proc.root(), {7});
  ASSERT_TRUE(owners.contains(7));
  EXPECT_EQ(owners.at(7).process, "bad\xef\xbf\xbdname");
  EXPECT_EQ(owners.at(7).executable, "/opt/caf\xef\xbf\xbd");
}

}  // namespace
}  // namespace cv::ports
