// The machine's socket tables and the processes that hold the sockets, read
// from a proc folder ("/proc" here; a prepared folder in tests).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cv/expected.hpp"

namespace cv::ports {

enum class Protocol { Tcp, Udp };

// The kernel's number for a TCP socket that listens.
inline constexpr std::uint8_t kTcpListen = 0x0A;

struct SocketRow {
  Protocol protocol = Protocol::Tcp;
  bool ipv6 = false;
  std::array<std::uint8_t, 16> address{};  // network order; the first 4 bytes for IPv4
  std::uint16_t port = 0;
  std::uint8_t state = 0;  // TCP's state; meaningless for UDP
  std::uint32_t uid = 0;   // the user the socket belongs to, even when its process is hidden from us
  std::uint64_t inode = 0;

  bool listening_tcp() const { return protocol == Protocol::Tcp && state == kTcpListen; }
};

// The local address in its standard text form ("127.0.0.1", "::1").
std::string address_text(const SocketRow& row);

// The rows of one table's text (the header line first). Lines that do not
// parse are skipped.
std::vector<SocketRow> parse_socket_table(std::string_view text, Protocol protocol, bool ipv6);

// Every socket of net/tcp, net/tcp6, net/udp and net/udp6 below `proc`. A
// missing IPv6 table is an empty one (a kernel without IPv6); any other
// table that cannot be read fails the whole listing with "Failed to get TCP
// table" or "Failed to get UDP table". Lines that do not parse are skipped.
cv::expected<std::vector<SocketRow>, std::string> read_socket_tables(const std::filesystem::path& proc);

struct Owner {
  std::uint32_t pid = 0;
  std::optional<std::string> process;       // its comm; none when unreadable
  std::optional<std::string> command_line;  // its arguments, or else its executable; none when neither reads
  // When it started, in clock ticks since boot: with the pid, what tells this
  // process from a later one given the same id. None when its stat does not read.
  std::optional<std::uint64_t> started;
};

// The text of a cmdline file (arguments ended by NULs) as a shell shows a
// command: the arguments joined by spaces. The NULs a process that rewrote
// its title pads with are dropped; none when no argument is left (a kernel
// thread, a process that has ended).
std::optional<std::string> command_line_text(std::string_view cmdline);

// The state letter of a stat file ("R", "S", "Z" ...): the name in
// parentheses may hold anything, so the letter follows the last ")". None
// when the text has no such letter.
std::optional<char> process_state(std::string_view stat);

// The start time of a stat file (its 22nd field, clock ticks since boot),
// counted from the last ")" as the name may hold anything. None when the
// text has no such field.
std::optional<std::uint64_t> process_start_time(std::string_view stat);

// The start time of process `pid` below `proc`; none when it cannot be read.
std::optional<std::uint64_t> read_start_time(const std::filesystem::path& proc, std::uint32_t pid);

// The inodes of the sockets process `pid` holds open; empty when its
// descriptors cannot be looked into (it has gone, it is another user's).
std::unordered_set<std::uint64_t> socket_inodes_of(const std::filesystem::path& proc, std::uint32_t pid);

// The login name of `uid`, or the number itself when no account has it.
std::string user_name(std::uint32_t uid);

// The processes below `proc` whose descriptors hold one of `inodes`. A socket
// several processes share (a server that forked its workers) is given to the
// lowest pid. Processes we may not look into are passed over, so their
// sockets have no owner.
std::unordered_map<std::uint64_t, Owner> find_owners(const std::filesystem::path& proc,
                                                     const std::unordered_set<std::uint64_t>& inodes);

}  // namespace cv::ports
