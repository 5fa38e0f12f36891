/*
 * Waits on the pipe and the stop descriptor together, without a timeout, so that a program
 * printing nothing cannot keep its reader thread from being ended.
 */
#include "output_reader.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace cv::runtimes {

void output_reader(process::Fd pipe, Stream stream, rt::Sender<Chunk> sender, int stop) {
  char buffer[kReadChunk];
  while (true) {
    pollfd fds[2] = {{pipe.get(), POLLIN, 0}, {stop, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Tested before the pipe, so a stop wins even while output is waiting.
    if (fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    const ssize_t n = ::read(pipe.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    if (!sender.send(Chunk{stream, std::string(buffer, static_cast<std::size_t>(n))})) return;
  }
}

}  // namespace cv::runtimes
