// A process held by a process descriptor: once held, its id may be given to
// another process, but a signal through the hold still reaches only the one
// that was held (or nothing, once it has ended).
#pragma once

#include <chrono>
#include <cstdint>
#include <system_error>

#include "cv/expected.hpp"
#include "cv/unique_fd.hpp"

namespace cv::process {

class HeldProcess {
 public:
  // Holds the process that has this id now. ESRCH when none has it, EINVAL
  // for an id that is not a single process's (0, 1, negative as a pid_t),
  // ENOSYS on a kernel without process descriptors.
  static cv::expected<HeldProcess, std::error_code> hold(std::uint32_t pid);

  std::uint32_t pid() const { return pid_; }
  const cv::UniqueFd& descriptor() const { return fd_; }

  // The signal to the held process. ESRCH once it has ended, EPERM when it is
  // not ours to signal.
  cv::expected<void, std::error_code> signal(int signal) const;
  // Whether it has ended within `limit` (0: only asks).
  bool ended_within(std::chrono::milliseconds limit) const;

 private:
  HeldProcess(std::uint32_t pid, cv::UniqueFd fd) : pid_(pid), fd_(std::move(fd)) {}
  std::uint32_t pid_ = 0;
  cv::UniqueFd fd_;
};

}  // namespace cv::process
