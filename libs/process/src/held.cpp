/*
 * Holds a process by a descriptor instead of its id, so a signal cannot reach a later process that
 * was given the same id. hold opens the descriptor, and signal and ended_within then work through
 * it alone.
 */
#include "cv/process/held.hpp"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "cv/process/signals.hpp"

namespace cv::process {

namespace {
std::error_code last_error() { return {errno, std::generic_category()}; }
}  // namespace

cv::expected<HeldProcess, std::error_code> HeldProcess::hold(std::uint32_t pid) {
  if (!is_single_process_id(pid)) return cv::unexpected(std::make_error_code(std::errc::invalid_argument));
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
  if (fd < 0) return cv::unexpected(last_error());
  return HeldProcess(pid, cv::UniqueFd(fd));
}

cv::expected<void, std::error_code> HeldProcess::signal(int signal) const {
  if (::syscall(SYS_pidfd_send_signal, fd_.get(), signal, nullptr, 0) == 0) return {};
  return cv::unexpected(last_error());
}

bool HeldProcess::ended_within(std::chrono::milliseconds limit) const {
  pollfd p{fd_.get(), POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A negative timeout would make poll wait without end, so a passed deadline becomes 0, which
    // still checks once. The descriptor turns readable when the process ends, even before it is
    // reaped.
    const int ready = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

}  // namespace cv::process
