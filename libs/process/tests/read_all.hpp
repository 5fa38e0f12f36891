#pragma once

#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "cv/process/child.hpp"

namespace cv::process::test {

// Everything a pipe delivers until its writers are gone.
inline std::string read_all(const Fd& fd) {
  std::string out;
  char buf[4096];
  while (true) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// `script` started with sh.
inline Child sh(const std::string& script) {
  auto child = spawn({"sh", {"-c", script}, {}});
  if (!child) throw std::runtime_error("sh did not start: " + child.error().message());
  return std::move(*child);
}

}  // namespace cv::process::test
