// The stand-in of the sync service as a program of its own, for tests that run
// the real program against it (the two-device journeys). It serves on a free
// port of 127.0.0.1, prints its base URL and then "ready" once it answers, and
// serves until its standard input closes or it gets SIGTERM or SIGINT; the
// stand-in's threads are joined before it exits. What arrives on standard
// input is read and ignored: only its end counts.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>

#include "cv/testing/sync_service_stand_in.hpp"

namespace {

// Whether standard input has ended (or fails); reads what is there.
bool input_ended() {
  char chunk[512];
  const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
  return got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN);
}

}  // namespace

int main() {
  // Blocked before the stand-in starts its threads, which inherit the mask: the
  // signals then reach only the signalfd below, and none ends a thread midway.
  sigset_t stopping;
  sigemptyset(&stopping);
  sigaddset(&stopping, SIGTERM);
  sigaddset(&stopping, SIGINT);
  if (pthread_sigmask(SIG_BLOCK, &stopping, nullptr) != 0) return 1;
  const int signals = ::signalfd(-1, &stopping, SFD_CLOEXEC);
  if (signals < 0) {
    std::perror("signalfd");
    return 1;
  }
  // Whoever reads our output may go first; that ends nothing here.
  ::signal(SIGPIPE, SIG_IGN);
  try {
    cv::testing::SyncServiceStandIn service;
    std::printf("%s\nready\n", service.base_url().c_str());
    std::fflush(stdout);
    pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {signals, POLLIN, 0}};
    for (;;) {
      if (::poll(watched, 2, -1) < 0) {
        if (errno == EINTR) continue;
        std::perror("poll");
        break;
      }
      if (watched[1].revents != 0) break;
      if (watched[0].revents != 0 && input_ended()) break;
    }
  } catch (const std::exception& failed) {
    std::fprintf(stderr, "%s\n", failed.what());
    ::close(signals);
    return 1;
  }
  ::close(signals);
  return 0;
}
