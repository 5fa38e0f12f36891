// The ports tab's data and its two process actions. Nothing is kept between
// calls; every call reads the system afresh.
#pragma once

#include <cstdint>
#include <filesystem>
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

// SIGTERM (SIGKILL with `force`) to that process alone. 0, 1, our own id and
// ids that are not a single process's are Refused before anything is sent;
// then NotFound, PermissionDenied or Io as kill(2) answers.
Result<> kill_process(std::uint32_t pid, bool force);

// Whether a process with this id runs, ours or another user's. One that has
// ended but is not yet collected by its parent (a zombie) does not.
bool is_process_alive(std::uint32_t pid, const std::filesystem::path& proc = "/proc");

}  // namespace cv::ports
