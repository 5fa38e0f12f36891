/*
 * Reads the socket tables and process folders below a given proc folder and joins the two by
 * socket inode. Table text is parsed into rows; the inodes a caller picks from them go to
 * find_owners, which walks the descriptors of the numeric folders and describes the process
 * holding each one. Details of a process that cannot be read become empty values, while an
 * unreadable table fails the whole read. Single-process lookups of sockets and start time share
 * the same parsers, so a later recheck compares like with like.
 */
#include "cv/ports/sockets.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>
#include <utility>

#include "cv/utf8.hpp"

namespace cv::ports {

namespace {

// Missing is kept apart so that read_table can accept an absent table and still fail on one it
// cannot read.
enum class ReadFailure { Missing, Other };

// The whole of a file that reports no size (proc files), or why not.
cv::expected<std::string, ReadFailure> read_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return cv::unexpected(errno == ENOENT ? ReadFailure::Missing : ReadFailure::Other);
  std::string out;
  char buf[65536];
  // Only a read of 0 bytes marks the end, as the size is not known beforehand. An interrupted read
  // is tried again.
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      // What was read so far is dropped, so no caller parses half a file as if it were whole.
      return cv::unexpected(ReadFailure::Other);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

template <class T>
bool parse_hex(std::string_view text, T& value) {
  if (text.empty()) return false;
  // from_chars stops at the first character that is no digit, so the end pointer is checked too:
  // "1F90" gives 8080, "1F9x" fails. A value too large for T fails through `ec`.
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  return ec == std::errc() && ptr == text.data() + text.size();
}

template <class T>
bool parse_decimal(std::string_view text, T& value) {
  if (text.empty()) return false;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  return ec == std::errc() && ptr == text.data() + text.size();
}

// "0100007F:1F90": the address as the kernel prints it (32-bit words in
// host order, which memcpy turns back into network bytes) and the port.
bool parse_endpoint(std::string_view text, bool ipv6, SocketRow& row) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view address = text.substr(0, colon);
  const std::size_t words = ipv6 ? 4 : 1;
  // Eight hex digits per word: 8 characters for IPv4, 32 for IPv6.
  if (address.size() != words * 8) return false;
  for (std::size_t i = 0; i < words; ++i) {
    std::uint32_t word = 0;
    if (!parse_hex(address.substr(i * 8, 8), word)) return false;
    // On a little-endian machine "0100007F" is the number 0x0100007F, stored as the bytes 7F 00 00
    // 01, which is 127.0.0.1.
    std::memcpy(row.address.data() + i * 4, &word, 4);
  }
  // The port is printed as a plain number and needs no byte swap.
  return parse_hex(text.substr(colon + 1), row.port);
}

// One line of a table: "sl local remote st queues timer retransmits uid timeout inode ...".
bool parse_row(std::string_view line, Protocol protocol, bool ipv6, SocketRow& row) {
  // Splitting stops after the inode, the tenth field; whatever follows it on the line is ignored.
  std::string_view fields[10];
  std::size_t count = 0;
  std::size_t i = 0;
  while (count < std::size(fields)) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    fields[count++] = line.substr(start, i - start);
  }
  if (count < std::size(fields)) return false;
  row.protocol = protocol;
  row.ipv6 = ipv6;
  // On false the row may be half filled, so the caller must drop it.
  return parse_endpoint(fields[1], ipv6, row) && parse_hex(fields[3], row.state) && parse_decimal(fields[7], row.uid) &&
         parse_decimal(fields[9], row.inode);
}

// Appends the rows of one table; false when it cannot be read (a missing
// table counts as empty when `may_be_missing`).
bool read_table(const std::filesystem::path& path, Protocol protocol, bool ipv6, bool may_be_missing,
                std::vector<SocketRow>& rows) {
  auto text = read_file(path.string());
  if (!text) return may_be_missing && text.error() == ReadFailure::Missing;
  const std::vector<SocketRow> read = parse_socket_table(*text, protocol, ipv6);
  rows.insert(rows.end(), read.begin(), read.end());
  return true;
}

// Tells process folders from names such as "self" or "net", and descriptors from "." and "..". An
// empty name is no number.
bool all_digits(const char* name) {
  if (!*name) return false;
  for (const char* p = name; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  return true;
}

// "socket:[12345]" gives 12345.
std::optional<std::uint64_t> socket_inode(std::string_view link) {
  constexpr std::string_view prefix = "socket:[";
  // The shortest match has one digit: 8 characters of prefix, the digit and the bracket.
  // "socket:[]" is one short and is turned away here.
  if (link.size() <= prefix.size() + 1 || !link.starts_with(prefix) || link.back() != ']') return std::nullopt;
  std::uint64_t inode = 0;
  if (!parse_decimal(link.substr(prefix.size(), link.size() - prefix.size() - 1), inode)) return std::nullopt;
  return inode;
}

std::optional<std::string> read_link(const std::string& path) {
  char buf[4096];
  // readlink writes no terminating zero, so the text is built from the returned length.
  const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
  if (n < 0) return std::nullopt;
  return utf8::decode_lossy(std::string_view(buf, static_cast<std::size_t>(n)));
}

std::optional<std::string> read_comm(const std::string& path) {
  auto text = read_file(path);
  if (!text) return std::nullopt;
  std::string_view name = *text;
  if (name.ends_with('\n')) name.remove_suffix(1);
  return utf8::decode_lossy(name);
}

// What the process was started with; its executable when the arguments are
// gone or empty.
std::optional<std::string> read_command_line(const std::string& base) {
  // Falls through to the executable both when the file cannot be read and when it holds nothing
  // but zero bytes.
  if (auto text = read_file(base + "/cmdline"))
    if (auto line = command_line_text(*text)) return line;
  return read_link(base + "/exe");
}

}  // namespace

// The arguments are separated by zero bytes: "node\0server.js\0" becomes "node server.js".
// Trailing zeros go first, or they would end up as spaces.
std::optional<std::string> command_line_text(std::string_view cmdline) {
  while (cmdline.ends_with('\0')) cmdline.remove_suffix(1);
  if (cmdline.empty()) return std::nullopt;
  std::string line = utf8::decode_lossy(cmdline);
  for (char& c : line)
    if (c == '\0') c = ' ';
  return line;
}

std::optional<char> process_state(std::string_view stat) {
  // The name in parentheses may itself contain ")", so the last one counts: "7 (a) b) S 1" has the
  // state S.
  const std::size_t close = stat.rfind(')');
  // A missing "(" is caught here too, since npos is greater than any position.
  if (close == std::string_view::npos || stat.find('(') > close) return std::nullopt;
  const std::string_view rest = stat.substr(close + 1);
  if (rest.size() < 2 || rest[0] != ' ') return std::nullopt;
  const char letter = rest[1];
  if ((letter < 'A' || letter > 'Z') && (letter < 'a' || letter > 'z')) return std::nullopt;
  // The state is a single letter; a longer word in its place means the text is not what we expect.
  if (rest.size() > 2 && rest[2] != ' ' && rest[2] != '\n') return std::nullopt;
  return letter;
}

std::optional<std::uint64_t> process_start_time(std::string_view stat) {
  // This also ensures there is a ")". Without one, rfind + 1 would wrap to 0 and the count would
  // begin at the pid.
  if (!process_state(stat)) return std::nullopt;
  // After the name: state (field 3) ... starttime (field 22).
  std::string_view rest = stat.substr(stat.rfind(')') + 1);
  std::string_view field;
  // Each turn takes one space and one field, so after the turn with n = 22 `field` holds the start
  // time.
  for (int n = 3; n <= 22; ++n) {
    if (rest.empty() || rest[0] != ' ') return std::nullopt;
    rest.remove_prefix(1);
    // npos is the largest value, so min picks whichever separator exists, or the end of the text
    // when there is none.
    const std::size_t end = std::min(rest.find(' '), rest.find('\n'));
    field = rest.substr(0, end);
    if (field.empty()) return std::nullopt;  // the kernel writes one space between fields
    // The separator stays in `rest` for the next turn to check; a newline there ends the parse as
    // too short.
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  }
  std::uint64_t ticks = 0;
  if (!parse_decimal(field, ticks)) return std::nullopt;
  return ticks;
}

// The start time, in clock ticks since boot, tells a process from a later one given the same pid.
// Unreadable and malformed stats both give no value.
std::optional<std::uint64_t> read_start_time(const std::filesystem::path& proc, std::uint32_t pid) {
  auto text = read_file((proc / std::to_string(pid) / "stat").string());
  if (!text) return std::nullopt;
  return process_start_time(*text);
}

namespace {

// Calls `seen` with the inode of every socket the process folder `base` holds open.
template <class Seen>
void each_socket_of(const std::string& base, Seen&& seen) {
  const std::string fd_path = base + "/fd";
  DIR* fds = ::opendir(fd_path.c_str());
  if (!fds) return;  // gone, or another user's
  const int dir_fd = ::dirfd(fds);
  // A socket link needs at most 8 + 20 + 1 = 29 characters. Longer targets are cut, which does no
  // harm as they are not sockets.
  char link[64];
  while (const dirent* f = ::readdir(fds)) {
    if (!all_digits(f->d_name)) continue;
    const ssize_t n = ::readlinkat(dir_fd, f->d_name, link, sizeof link);
    if (n <= 0) continue;
    if (const auto inode = socket_inode(std::string_view(link, static_cast<std::size_t>(n)))) seen(*inode);
  }
  ::closedir(fds);
}

}  // namespace

// A set, because duplicated descriptors lead to the same inode. It is empty when the folder cannot
// be opened.
std::unordered_set<std::uint64_t> socket_inodes_of(const std::filesystem::path& proc, std::uint32_t pid) {
  std::unordered_set<std::uint64_t> inodes;
  each_socket_of((proc / std::to_string(pid)).string(), [&](std::uint64_t inode) { inodes.insert(inode); });
  return inodes;
}

std::string user_name(std::uint32_t uid) {
  std::vector<char> buf(1024);
  while (true) {
    passwd entry{};
    passwd* found = nullptr;
    const int error = ::getpwuid_r(uid, &entry, buf.data(), buf.size(), &found);
    // The buffer grows fourfold from 1024 to at most 1048576 bytes. If that is still too small,
    // the number stands in for the name, as it does for an account without one.
    if (error == ERANGE && buf.size() < (1u << 20)) {
      buf.resize(buf.size() * 4);
      continue;
    }
    if (error == 0 && found && found->pw_name && *found->pw_name) return utf8::decode_lossy(found->pw_name);
    return std::to_string(uid);
  }
}

// Lines that do not parse are skipped without an error, and the first line is dropped as the
// header whatever it says. A last line without a newline still counts.
std::vector<SocketRow> parse_socket_table(std::string_view text, Protocol protocol, bool ipv6) {
  std::vector<SocketRow> rows;
  bool header = true;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (std::exchange(header, false)) continue;
    SocketRow row;
    if (parse_row(line, protocol, ipv6, row)) rows.push_back(row);
  }
  return rows;
}

// An IPv4 row uses just the first four bytes of the address. The text is empty if the conversion
// fails.
std::string address_text(const SocketRow& row) {
  char buf[INET6_ADDRSTRLEN] = {};
  if (!::inet_ntop(row.ipv6 ? AF_INET6 : AF_INET, row.address.data(), buf, sizeof buf)) return {};
  return buf;
}

// IPv4 rows come before the IPv6 ones of the same protocol. Only the IPv6 tables may be missing;
// any other failure discards the rows already read.
cv::expected<std::vector<SocketRow>, std::string> read_socket_tables(const std::filesystem::path& proc) {
  std::vector<SocketRow> rows;
  const std::filesystem::path net = proc / "net";
  if (!read_table(net / "tcp", Protocol::Tcp, false, false, rows) ||
      !read_table(net / "tcp6", Protocol::Tcp, true, true, rows))
    return cv::unexpected(std::string("Failed to get TCP table"));
  if (!read_table(net / "udp", Protocol::Udp, false, false, rows) ||
      !read_table(net / "udp6", Protocol::Udp, true, true, rows))
    return cv::unexpected(std::string("Failed to get UDP table"));
  return rows;
}

// Works in two passes: first the pid for each wanted inode, then the details of just those pids.
// An inode nobody visible holds is absent from the result.
std::unordered_map<std::uint64_t, Owner> find_owners(const std::filesystem::path& proc,
                                                     const std::unordered_set<std::uint64_t>& inodes) {
  std::unordered_map<std::uint64_t, std::uint32_t> holder;
  if (inodes.empty()) return {};
  const std::string root = proc.string();
  DIR* processes = ::opendir(root.c_str());
  if (!processes) return {};
  while (const dirent* p = ::readdir(processes)) {
    std::uint32_t pid = 0;
    // Digits alone are not enough: a number beyond 32 bits is skipped as well.
    if (!all_digits(p->d_name) || !parse_decimal(p->d_name, pid)) continue;
    each_socket_of(root + "/" + p->d_name, [&](std::uint64_t inode) {
      if (!inodes.contains(inode)) return;
      auto [it, fresh] = holder.emplace(inode, pid);
      // A socket can be shared, for instance after a fork. The lowest pid wins, so the result does
      // not depend on the order readdir gives.
      if (!fresh && pid < it->second) it->second = pid;
    });
  }
  ::closedir(processes);

  std::unordered_map<std::uint32_t, Owner> by_pid;
  std::unordered_map<std::uint64_t, Owner> owners;
  for (const auto& [inode, pid] : holder) {
    // A process holding several of the sockets is read once. If it has ended since the first pass,
    // its pid stays and the details are empty.
    auto it = by_pid.find(pid);
    if (it == by_pid.end()) {
      const std::string base = root + "/" + std::to_string(pid);
      it = by_pid
               .emplace(pid, Owner{pid, read_comm(base + "/comm"), read_command_line(base), read_start_time(proc, pid)})
               .first;
    }
    owners.emplace(inode, it->second);
  }
  return owners;
}

}  // namespace cv::ports
