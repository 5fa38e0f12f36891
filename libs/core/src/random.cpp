/*
 * Fills a buffer with random bytes from getrandom, or from the fallback file of its sources when
 * that call fails. Callers get no error back: if both ways fail, both reasons go to
 * rt::abort_with_report.
 */
#include "cv/core/random.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "cv/rt/crash_hook.hpp"

namespace cv::core {

namespace detail {

namespace {

// Reads `out` whole from `path`; the errno text of the failure otherwise.
std::string read_file(const std::filesystem::path& path, std::span<std::uint8_t> out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  std::size_t done = 0;
  std::string failure;
  while (done < out.size()) {
    // A read may give less than asked: of 16 bytes, 10 may come first, and the next pass asks for
    // 6 at offset 10.
    const ssize_t got = ::read(fd, out.data() + done, out.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      failure = std::strerror(errno);
      break;
    }
    // Without this stop, a file shorter than `out` would keep the loop going for ever.
    if (got == 0) {
      failure = "end of file";
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  ::close(fd);
  return failure;
}

}  // namespace

void fill_random(std::span<std::uint8_t> out, const RandomSources& sources) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t got = sources.getrandom(out.data() + done, out.size() - done);
    if (got > 0) {
      done += static_cast<std::size_t>(got);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    // Taken before read_file runs, whose own calls may overwrite errno.
    const std::string why = got < 0 ? std::strerror(errno) : "no bytes";
    // Fills `out` from its start again, replacing what getrandom had already delivered.
    const std::string fallback_failure = read_file(sources.fallback, out);
    if (fallback_failure.empty()) return;
    rt::abort_with_report("no random bytes: getrandom: " + why + "; " + sources.fallback.string() + ": " +
                          fallback_failure);
  }
}

}  // namespace detail

void fill_random(std::span<std::uint8_t> out) {
  // With flags 0, getrandom waits until the kernel's pool is seeded.
  static const detail::RandomSources system{[](void* p, std::size_t n) { return ::getrandom(p, n, 0); }};
  detail::fill_random(out, system);
}

}  // namespace cv::core
