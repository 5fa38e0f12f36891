/*
 * Sends signals by process id through kill, after refusing ids with a wider meaning there: 0 would
 * reach our own group, and 4294967295 would turn into -1, every process we may signal.
 */
#include "cv/process/signals.hpp"

#include <signal.h>

#include <cerrno>
#include <limits>

#include "cv/file_io.hpp"

namespace cv::process {

namespace {

constexpr std::uint32_t kLargestPid = static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max());

cv::expected<void, std::error_code> checked_kill(pid_t target, int signal) {
  if (::kill(target, signal) == 0) return {};
  return cv::unexpected(cv::errno_code());
}

}  // namespace

bool is_single_process_id(std::uint32_t pid) { return pid >= 2 && pid <= kLargestPid; }

cv::expected<void, std::error_code> send_signal(std::uint32_t pid, int signal) {
  if (!is_single_process_id(pid)) return cv::unexpected(std::make_error_code(std::errc::invalid_argument));
  return checked_kill(static_cast<pid_t>(pid), signal);
}

cv::expected<void, std::error_code> signal_group(std::uint32_t leader, int signal) {
  if (!is_single_process_id(leader)) return cv::unexpected(std::make_error_code(std::errc::invalid_argument));
  // A negative target names a group: leader 500 becomes -500.
  return checked_kill(-static_cast<pid_t>(leader), signal);
}

bool process_exists(std::uint32_t pid) {
  if (pid == 0 || pid > kLargestPid) return false;
  // Signal 0 only checks. EPERM means the process exists but is not ours to signal.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace cv::process
