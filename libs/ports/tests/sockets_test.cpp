/*
 * Checks how socket listings are read from a proc tree, how sockets are matched to the processes
 * holding them, and how the text of cmdline and stat entries is parsed. Tests that need files
 * build a tree with FakeProc and hand its root to the readers; the parsers get strings directly,
 * mostly from tables of cases whose name is printed on a mismatch. The tests share no variables,
 * so their order does not matter. Two checks lean on the real machine instead: the start time of
 * the test process itself and the user names.
 */
#include "cv/ports/sockets.hpp"

#include <gtest/gtest.h>

#include "fake_proc.hpp"

namespace cv::ports {
namespace {

using test::FakeProc;
using test::Sock;

// A SocketRow reduced to the compared fields, with the address as text, so that a whole listing is
// checked with one == and the expected values stay readable.
struct Seen {
  Protocol protocol;
  std::string address;
  std::uint16_t port;
  std::uint8_t state;
  std::uint64_t inode;
  std::uint32_t uid;
  friend bool operator==(const Seen&, const Seen&) = default;
};

std::vector<Seen> seen(const std::vector<SocketRow>& rows) {
  std::vector<Seen> out;
  for (const auto& r : rows) out.push_back({r.protocol, address_text(r), r.port, r.state, r.inode, r.uid});
  return out;
}

TEST(SocketTables, AllFourTablesAreReadInTheKernelsNotation) {
  FakeProc proc;
  // The numbers after the address are port, state, inode and uid; a row written without a uid is
  // expected back with 1000. The extra last line must add no row.
  proc.table("tcp", {{"127.0.0.1", 8080, 0x0A, 101}, {"10.1.2.3", 443, 0x01, 102, 0}}, "   9: not a socket line");
  proc.table("tcp6", {{"::1", 8080, 0x0A, 103, 65534}, {"2001:db8::ff00:42:8329", 65535, 0x0A, 104, 4294967295u}});
  proc.table("udp", {{"0.0.0.0", 53, 0x07, 105, 101}});
  proc.table("udp6", {{"fe80::1", 5353, 0x07, 106}});
  const auto rows = read_socket_tables(proc.root());
  ASSERT_TRUE(rows) << rows.error();
  // The comparison is ordered: tcp, tcp6, udp, udp6, each in the order written. Rows from the IPv6
  // tables carry the same Tcp or Udp as the others, so the address text tells the families apart.
  EXPECT_EQ(seen(*rows), (std::vector<Seen>{
                             {Protocol::Tcp, "127.0.0.1", 8080, 0x0A, 101, 1000},
                             {Protocol::Tcp, "10.1.2.3", 443, 0x01, 102, 0},
                             {Protocol::Tcp, "::1", 8080, 0x0A, 103, 65534},
                             {Protocol::Tcp, "2001:db8::ff00:42:8329", 65535, 0x0A, 104, 4294967295u},
                             {Protocol::Udp, "0.0.0.0", 53, 0x07, 105, 101},
                             {Protocol::Udp, "fe80::1", 5353, 0x07, 106, 1000},
                         }));
  // Row 0 is TCP in 0x0A, the kernel's listen state; row 1 is TCP but connected (0x01), and row 4
  // is UDP with 0x07.
  EXPECT_TRUE((*rows)[0].listening_tcp());
  EXPECT_FALSE((*rows)[1].listening_tcp());
  EXPECT_FALSE((*rows)[4].listening_tcp());
}

TEST(SocketTables, ALineWhoseFieldsDoNotReadIsSkipped) {
  const std::string header =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
  const std::string good =
      "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 4242 1\n";
  struct Case {
    const char* name;
    std::string line;
    std::size_t rows;
  };
  // A bad line costs only itself and raises no error. The range cases catch silent truncation: uid
  // 4294967296 cut to 32 bits would become 0, which is root, and port 11F90 (73616) cut to 16 bits
  // would pass as 8080.
  const Case cases[] = {
      {"a kernel's line", good, 1},
      {"a uid that is a word",
       "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  root 0 4242\n", 0},
      {"a negative uid", "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  -1 0 4242\n", 0},
      {"a uid beyond 32 bits",
       "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  4294967296 0 4242\n", 0},
      {"the line cut before the inode",
       "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000 0\n", 0},
      {"an address of the wrong length",
       "   0: 0100007F0:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000 0 4242\n", 0},
      {"a port beyond 16 bits",
       "   0: 0100007F:11F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000 0 4242\n", 0},
      {"a state that is not hex",
       "   0: 0100007F:1F90 00000000:0000 ZZ 00000000:00000000 00:00000000 00000000  1000 0 4242\n", 0},
      {"an empty line", "\n", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_socket_table(header + c.line, Protocol::Tcp, false).size(), c.rows) << c.name;
}

TEST(SocketTables, AMissingIpv6TableIsEmptyAndAnyOtherFailureFailsTheListing) {
  struct Case {
    const char* name;
    std::vector<std::string> tables;   // written empty
    std::vector<std::string> folders;  // in place of a table: present, unreadable as one
    // Either the row count of a listing that succeeds, which is 0 because the tables are empty, or
    // the exact error text. That text names the protocol, not the IP version.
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
    // A folder under the table's name exists but cannot be read as a file, which keeps this
    // failure apart from a missing table; for tcp6 and udp6 only the missing one is tolerated.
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

// Socket 11 is held by 300 and 200, and 200 must win although 300 is written first. Socket 14 has
// no holder and 99 is not asked for, so three owners remain.
TEST(SocketOwners, TheLowestPidHoldingASocketOwnsIt) {
  FakeProc proc;
  proc.process(300, "worker", "/usr/sbin/srv", {11, 12}, std::string("srv\0--worker\0", 13));
  // The explicit length keeps the embedded NULs. Here 22 takes in the literal's own terminator, so
  // the text ends in two NULs, and neither may leave a trailing space.
  proc.process(200, "srv", "/usr/sbin/srv", {11}, std::string("srv\0-c\0/etc/srv.conf\0", 22));
  proc.process(400, "kworker/0:1", std::nullopt, {13});
  proc.process(500, "other", "/bin/other", {99});
  std::filesystem::create_directories(proc.root() / "self");  // not a process folder
  const auto owners = find_owners(proc.root(), {11, 12, 13, 14});
  ASSERT_EQ(owners.size(), 3u);
  EXPECT_EQ(owners.at(11).pid, 200u);
  EXPECT_EQ(owners.at(11).process, "srv");
  EXPECT_EQ(owners.at(11).command_line, "srv -c /etc/srv.conf");
  EXPECT_EQ(owners.at(12).pid, 300u);
  EXPECT_EQ(owners.at(12).command_line, "srv --worker");
  EXPECT_EQ(owners.at(13).process, "kworker/0:1");
  // With neither an executable nor arguments there is nothing to fall back on, so the command line
  // stays unset while the process name is still known.
  EXPECT_EQ(owners.at(13).command_line, std::nullopt);
  EXPECT_FALSE(owners.contains(14));
}

// Three ways to have no arguments: an empty cmdline, one of NULs alone, and none given at all.
TEST(SocketOwners, WithoutArgumentsTheCommandLineIsTheExecutable) {
  FakeProc proc;
  proc.process(10, "empty", "/opt/empty", {1}, "");
  proc.process(11, "padded", "/opt/padded", {2}, std::string(8, '\0'));
  proc.process(12, "unreadable", "/opt/unreadable", {3});
  const auto owners = find_owners(proc.root(), {1, 2, 3});
  ASSERT_EQ(owners.size(), 3u);
  EXPECT_EQ(owners.at(1).command_line, "/opt/empty");
  EXPECT_EQ(owners.at(2).command_line, "/opt/padded");
  EXPECT_EQ(owners.at(3).command_line, "/opt/unreadable");
}

TEST(CommandLine, TheArgumentsJoinedBySpaces) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string cmdline;
    std::optional<std::string> text;
  };
  // NULs at the end are dropped and each remaining one becomes a space, so an empty argument shows
  // as two spaces in a row. The s suffix keeps the NULs inside the strings.
  const Case cases[] = {
      {"a kernel's cmdline", "python3\0-m\0http.server\0"s + "8000\0"s, "python3 -m http.server 8000"},
      {"one argument", "/usr/sbin/sshd\0"s, "/usr/sbin/sshd"},
      {"no final NUL (the process wrote over its arguments)", "nginx: master process"s, "nginx: master process"},
      {"a rewritten title padded with NULs", "postgres: checkpointer\0\0\0\0\0"s, "postgres: checkpointer"},
      {"an empty argument in the middle", "printf\0\0x\0"s, "printf  x"},
      {"an argument with spaces", "sh\0-c\0sleep 30\0"s, "sh -c sleep 30"},
      {"bytes that are not UTF-8", "caf\xe9\0-v\0"s, "caf\xef\xbf\xbd -v"},
      {"only NULs", "\0\0\0"s, std::nullopt},
      {"empty (a kernel thread, an ended process)", ""s, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(command_line_text(c.cmdline), c.text) << c.name;
}

TEST(ProcessState, TheLetterAfterTheLastParenthesis) {
  struct Case {
    const char* name;
    std::string stat;
    std::optional<char> state;
  };
  // The name may itself hold parentheses and spaces, so the search starts at the last closing one:
  // in "77 (a) b (c) S) D" the state is D, not S. It must be a single letter after one space,
  // followed by a space or the end.
  const Case cases[] = {
      {"a running process", "4242 (python3) R 1 4242 4242 0 -1 4194304 310 0 0 0\n", 'R'},
      {"a zombie", "4242 (sleep) Z 4100 4242 4242 0 -1 4227084 110 0 0 0\n", 'Z'},
      {"a name with parentheses and spaces", "77 (a) b (c) S) D 1 77\n", 'D'},
      {"a name that is only a parenthesis", "78 ()) S 1 78\n", 'S'},
      {"the letter is the last thing", "79 (x) T", 'T'},
      {"a digit where the letter goes", "80 (x) 1 1 80\n", std::nullopt},
      {"two letters", "81 (x) ZZ 1 81\n", std::nullopt},
      {"no space after the name", "82 (x)S 1 82\n", std::nullopt},
      {"cut after the name", "83 (x) ", std::nullopt},
      {"no opening parenthesis", "84 x) S 1\n", std::nullopt},
      {"no closing parenthesis", "85 (x S 1\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(process_state(c.stat), c.state) << c.name;
}

TEST(ProcessStartTime, TheTwentySecondFieldCountedFromTheLastParenthesis) {
  struct Case {
    const char* name;
    std::string stat;
    std::optional<std::uint64_t> started;
  };
  // Fields 11 onwards; the cases using it end at field 10 (3000), which puts 5123456 at 22. The
  // state letter is field 3, so the start time is the 20th field after the name.
  const std::string tail = " 0 0 0 12 3 0 0 20 0 1 0 5123456 1148252160 12000 18446744073709551615\n";
  // The doubled space must give no result rather than shift the count: taken as an empty field, it
  // would make the 0 before the 7 field 22.
  const Case cases[] = {
      {"a server", "4242 (python3) S 1 4242 4242 0 -1 4194560 3000" + tail, 5123456},
      {"a name with parentheses and spaces", "77 (a) b (c) S) S 1 77 77 0 -1 4194560 3000" + tail, 5123456},
      {"the field is the last thing", "79 (x) S 1 79 79 0 -1 4194560 3000 0 0 0 12 3 0 0 20 0 1 0 42", 42},
      {"the largest count", "80 (x) S 1 80 80 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 18446744073709551615\n",
       18446744073709551615u},
      {"beyond 64 bits", "81 (x) S 1 81 81 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 18446744073709551616\n", std::nullopt},
      {"cut before the field", "82 (x) S 1 82 82 0 -1 4194560 3000 0 0 0 12 3 0 0 20 0 1 0", std::nullopt},
      {"cut far before it", "83 (x) S 1 83\n", std::nullopt},
      {"a sign in the field", "84 (x) S 1 84 84 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 -5 0\n", std::nullopt},
      {"letters in the field", "85 (x) S 1 85 85 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 12ab 0\n", std::nullopt},
      {"two spaces between fields", "86 (x) S 1 86  86 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 7 0\n", std::nullopt},
      {"no state letter", "87 (x) 1 87 87 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 7 0\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(process_start_time(c.stat), c.started) << c.name;
  // A process's start time does not change while it runs, so two separate reads of our own stat
  // entry must agree.
  EXPECT_EQ(read_start_time("/proc", static_cast<std::uint32_t>(::getpid())), process_start_time([] {
              std::ifstream in("/proc/self/stat");
              std::string line;
              std::getline(in, line);
              return line;
            }()));
}

TEST(UserName, TheAccountsNameOrTheNumber) {
  EXPECT_EQ(user_name(0), "root");
  // Fits in 32 bits but is expected to have no account on the machine, so the number itself comes
  // back as text.
  EXPECT_EQ(user_name(3999999999u), "3999999999");
}

// The bytes ff and e9 are not valid UTF-8 where they stand; each becomes U+FFFD, written ef bf bd,
// and the text around it is kept.
TEST(SocketOwners, NamesThatAreNotUtf8AreDecodedWithReplacement) {
  FakeProc proc;
  proc.process(42,
               "bad\xff"
               "name",
               "/opt/caf\xe9", {7}, "/opt/caf\xe9");
  const auto owners = find_owners(proc.root(), {7});
  ASSERT_TRUE(owners.contains(7));
  EXPECT_EQ(owners.at(7).process, "bad\xef\xbf\xbdname");
  EXPECT_EQ(owners.at(7).command_line, "/opt/caf\xef\xbf\xbd");
}

}  // namespace
}  // namespace cv::ports
