#include "cv/ports/ports.hpp"

#include <signal.h>
#include <unistd.h>

#include <iterator>
#include <map>
#include <optional>
#include <tuple>

#include "cv/file_io.hpp"
#include "cv/ports/sockets.hpp"
#include "cv/process/held.hpp"
#include "cv/process/signals.hpp"

namespace cv::ports {

Result<std::vector<records::PortEntry>> list_ports(const std::filesystem::path& proc) {
  auto rows = read_socket_tables(proc);
  if (!rows) return cv::unexpected(PortsError::Other{rows.error()});

  std::unordered_set<std::uint64_t> listening;
  for (const auto& row : *rows)
    if (row.listening_tcp() && row.inode != 0) listening.insert(row.inode);
  const auto owners = find_owners(proc, listening);

  // The user is part of the key only without a pid: a socket whose process
  // we cannot look into still names the account it belongs to, and two
  // accounts' hidden listeners on one port are two rows. The map both groups
  // and orders.
  using Key = std::tuple<std::uint16_t, std::optional<std::uint32_t>, std::optional<std::string>>;
  std::map<Key, records::PortEntry> groups;
  std::unordered_map<std::uint32_t, std::string> users;
  for (const auto& row : *rows) {
    if (!row.listening_tcp()) continue;
    const auto owner = owners.find(row.inode);
    const Owner* o = owner == owners.end() ? nullptr : &owner->second;
    std::optional<std::uint32_t> pid;
    std::optional<std::string> user;
    if (o) {
      pid = o->pid;
    } else {
      auto [name, fresh] = users.try_emplace(row.uid);
      if (fresh) name->second = user_name(row.uid);
      user = name->second;
    }
    auto [it, fresh] = groups.try_emplace(Key{row.port, pid, user});
    records::PortEntry& entry = it->second;
    if (fresh) {
      entry.port = row.port;
      entry.pid = pid;
      entry.user = std::move(user);
      if (o) {
        entry.process = o->process;
        entry.cmdline = o->command_line;
        entry.started = o->started;
      }
    }
    std::string address = address_text(row);
    bool known = false;
    for (const auto& a : entry.addrs) known = known || a == address;
    if (!known) entry.addrs.push_back(std::move(address));
  }

  std::vector<records::PortEntry> out;
  out.reserve(groups.size());
  for (auto& [key, entry] : groups) out.push_back(std::move(entry));
  return out;
}

namespace {

// Whether `pid` is still the owner the scan saw: the same start time, and a
// listening TCP socket on that port among its descriptors.
bool still_the_owner(const std::filesystem::path& proc, std::uint32_t pid, const SeenOwner& seen) {
  if (!seen.started || read_start_time(proc, pid) != seen.started) return false;
  const auto tables = read_socket_tables(proc);
  if (!tables) return false;
  const auto held = socket_inodes_of(proc, pid);
  for (const auto& row : *tables)
    if (row.listening_tcp() && row.port == seen.port && held.contains(row.inode)) return true;
  return false;
}

}  // namespace

Result<> kill_process(std::uint32_t pid, bool force, const SeenOwner& seen, const std::filesystem::path& proc) {
  if (!process::is_single_process_id(pid) || pid == static_cast<std::uint32_t>(::getpid()))
    return cv::unexpected(PortsError::Refused{pid});
  // Held before it is looked at: what the checks read is then the held
  // process's, or, once its id is another's, fails them.
  auto held = process::HeldProcess::hold(pid);
  if (!held) {
    if (held.error() == std::errc::no_such_process) return cv::unexpected(PortsError::NotFound{pid});
    return cv::unexpected(PortsError::Io{held.error()});
  }
  if (!still_the_owner(proc, pid, seen)) return cv::unexpected(PortsError::NotFound{pid});
  const auto sent = held->signal(force ? SIGKILL : SIGTERM);
  if (sent) return {};
  if (sent.error() == std::errc::no_such_process) return cv::unexpected(PortsError::NotFound{pid});
  if (sent.error() == std::errc::operation_not_permitted) return cv::unexpected(PortsError::PermissionDenied{pid});
  return cv::unexpected(PortsError::Io{sent.error()});
}

bool is_process_alive(std::uint32_t pid, std::optional<std::uint64_t> started, const std::filesystem::path& proc) {
  if (!process::process_exists(pid)) return false;
  if (started && read_start_time(proc, pid) != started) return false;
  // A zombie has ended and only waits for its parent to collect it. A stat
  // we cannot read (the process just went, or proc hides it) leaves the
  // answer to kill(2).
  const auto text = cv::read_whole_file(proc / std::to_string(pid) / "stat", 64 * 1024);
  if (!text) return true;
  const auto state = process_state(*text);
  return !state || (*state != 'Z' && *state != 'X');
}

}  // namespace cv::ports
