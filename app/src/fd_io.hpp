// Writing to a file descriptor without losing bytes to short writes or
// interrupted calls. Only write(2) inside, so the crash report's signal
// handler may use it too.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace cv::app {

// Gives up at the first real error: a failing disk loses the bytes, never the program.
inline void write_all(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace cv::app
