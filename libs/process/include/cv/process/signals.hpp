// Signals to processes by id. Ids arrive as unsigned 32-bit numbers from
// pages and tables; only those that name one process (2 to 2147483647) are
// ever handed to kill(2): 0, 1 and anything that would be negative as a
// pid_t address groups or every process we may signal.
#pragma once

#include <cstdint>
#include <system_error>

#include "cv/expected.hpp"

namespace cv::process {

// Whether `pid` names one process other than init: 2 to 2147483647.
bool is_single_process_id(std::uint32_t pid);

// kill(pid, signal); EINVAL, sending nothing, for an id that is not a single process's.
cv::expected<void, std::error_code> send_signal(std::uint32_t pid, int signal);

// kill(-leader, signal): the whole process group `leader` leads; EINVAL,
// sending nothing, for an id that is not a single process's.
cv::expected<void, std::error_code> signal_group(std::uint32_t leader, int signal);

// Whether a process with this id exists, ours to signal or not (kill with
// signal 0); false for 0 and for ids beyond 2147483647.
bool process_exists(std::uint32_t pid);

}  // namespace cv::process
