// The ports tab's scan with a busy developer machine's worth of listeners:
// 500 more than the machine has, all held by this process.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "cv/ports/ports.hpp"

namespace {

struct Listeners {
  explicit Listeners(int n) {
    for (int i = 0; i < n; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      // The zeroed address leaves the port at 0, so the kernel picks a free one for each socket
      // and the listeners do not collide.
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      // A socket enters the list only once it listens; one that fails on the way is closed here,
      // so the list's size is the number of working listeners.
      if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 1) == 0)
        fds.push_back(fd);
      else if (fd >= 0) ::close(fd);
    }
  }
  ~Listeners() {
    for (int fd : fds) ::close(fd);
  }
  std::vector<int> fds;
};

void BM_ListPorts500ExtraListeners(benchmark::State& state) {
  const Listeners extra(500);
  // With fewer listeners, as under a low descriptor limit, the figure would describe a smaller
  // load, so nothing is measured.
  if (extra.fds.size() != 500) {
    state.SkipWithError("could not open 500 listening sockets");
    return;
  }
  std::size_t entries = 0;
  for (auto _ : state) {
    auto ports = cv::ports::list_ports();
    if (!ports) {
      state.SkipWithError(ports.error().text().c_str());
      return;
    }
    // Overwritten on each pass: the counter shows the last scan's size, not a sum.
    entries = ports->size();
    benchmark::DoNotOptimize(ports);
  }
  state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_ListPorts500ExtraListeners)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
