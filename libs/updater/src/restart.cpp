/*
 * Replaces the running process with another program through execv, first marking the descriptors
 * above stderr close-on-exec so that they do not leak into it. exec_program returns only when
 * execv failed, and then with the text of errno.
 */
#include "cv/updater/restart.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace cv::updater {

namespace {

void close_on_exec_above_stderr() {
  if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  // Kernels before 5.11: one descriptor at a time.
  const long max = ::sysconf(_SC_OPEN_MAX);
  for (long fd = 3; fd < (max > 0 ? max : 1024); ++fd) {
    const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
    if (flags >= 0) (void)::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
  }
}

}  // namespace

std::string exec_program(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::vector<std::string> copies = args;
  if (copies.empty()) copies.push_back(program.string());
  std::vector<char*> argv;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Marking rather than closing leaves the descriptors usable here if execv fails.
  close_on_exec_above_stderr();
  ::execv(program.c_str(), argv.data());
  return std::strerror(errno);
}

}  // namespace cv::updater
