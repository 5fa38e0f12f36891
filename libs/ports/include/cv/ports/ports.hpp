// The ports tab's data and its two process actions. Nothing is kept between
// calls; every call reads the system afresh.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "cv/ports/error.hpp"
#include "cv/records/ports.hpp"

namespace cv::ports {

// The listening TCP ports, one entry per (port, pid, user) in that order
// (none before a value), addresses in the order the tables list them. A
// row's cmdline is its process's command line. A socket whose owner we cannot
// see (another user's process) has pid, process and cmdline none and the
// name of the account the socket belongs to as user; a visible owner's row
// has no user. `proc` is the proc folder to read.
Result<std::vector<records::PortEntry>> list_ports(const std::filesystem::path& proc = "/proc");

// The owner of a row as a scan saw it: what a stop must find again.
struct SeenOwner {
  std::uint16_t port = 0;
  // Its start time (`PortEntry::started`); none proves nothing, so such an
  // owner is never found again.
  std::optional<std::uint64_t> started;
};

// SIGTERM (SIGKILL with `force`) to that process alone, and only while it is
// the one the scan saw: started at `seen.started` and still holding a
// listening socket on `seen.port`. 0, 1, our own id and ids that are not a
// single process's are Refused before anything is sent. The process is held
// by a process descriptor before it is looked at, so an id given to another
// process meanwhile is never signalled: NotFound when it has gone (ended, or
// its id now another's), PermissionDenied or Io as the signal answers.
Result<> kill_process(std::uint32_t pid, bool force, const SeenOwner& seen,
                      const std::filesystem::path& proc = "/proc");

// Whether a process with this id runs, ours or another user's; with
// `started`, only the process that started then counts. One that has ended
// but is not yet collected by its parent (a zombie) does not.
bool is_process_alive(std::uint32_t pid, std::optional<std::uint64_t> started = std::nullopt,
                      const std::filesystem::path& proc = "/proc");

}  // namespace cv::ports
