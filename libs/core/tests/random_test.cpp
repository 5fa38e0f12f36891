/*
 * Drives fill_random with a scripted system call and a fallback file, so that chosen failures
 * happen on demand. The bytes tell which source was used: they count up from 1 for the call and
 * start at 0xAA for the file. A counter kept outside the script shows how often it was called.
 * Failure of both sources is checked as the death of the process, and the last test uses the
 * system source.
 */
#include "cv/core/random.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cv/testing/temp_dir.hpp"

namespace cv::core {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A getrandom that answers from a script: each entry an errno to fail with,
// or 0 to hand out `step` bytes counting up from 1.
std::function<ssize_t(void*, std::size_t)> scripted(std::vector<int> script, std::size_t step, int* calls) {
  return [script, step, calls, next = std::uint8_t{1}](void* p, std::size_t n) mutable -> ssize_t {
    // Past the end of the script a call succeeds. After {ENOSYS} a second call would work, so a
    // count of 1 shows that the fallback was taken at once.
    const int fault = *calls < static_cast<int>(script.size()) ? script[static_cast<std::size_t>(*calls)] : 0;
    ++*calls;
    if (fault) {
      errno = fault;
      return -1;
    }
    // With step 3 and a buffer of 4, the first call gives 1, 2, 3; the second is asked for the one
    // byte left and gives 4.
    const std::size_t k = std::min(n, step);
    for (std::size_t i = 0; i < k; ++i) static_cast<std::uint8_t*>(p)[i] = next++;
    return static_cast<ssize_t>(k);
  };
}

TEST(FillRandom, InterruptionsAreRetriedOtherFailuresReadTheFallback) {
  cv::testing::TempDir dir;
  const auto fallback = dir / "urandom";
  std::ofstream(fallback, std::ios::binary) << std::string("\xAA\xBB\xCC\xDD\xEE\xFF", 6);
  struct Case {
    const char* name;
    std::vector<int> script;
    std::size_t step;
    Bytes bytes;
    int calls;
  };
  const Case cases[] = {
      {"one call fills everything", {}, 8, {1, 2, 3, 4}, 1},
      {"short reads go on where they stopped", {}, 3, {1, 2, 3, 4}, 2},
      {"interrupted calls are retried", {EINTR, EINTR}, 8, {1, 2, 3, 4}, 3},
      {"a missing system call reads the fallback", {ENOSYS}, 8, {0xAA, 0xBB, 0xCC, 0xDD}, 1},
      {"a fault after an interruption reads the fallback", {EINTR, EFAULT}, 8, {0xAA, 0xBB, 0xCC, 0xDD}, 2},
  };
  for (const auto& c : cases) {
    int calls = 0;
    Bytes out(4, 0);
    detail::fill_random(out, {scripted(c.script, c.step, &calls), fallback});
    EXPECT_EQ(out, c.bytes) << c.name;
    EXPECT_EQ(calls, c.calls) << c.name;
  }
}

TEST(FillRandomDeathTest, WithoutAnySourceTheProcessEndsWithACrashReport) {
  cv::testing::TempDir dir;
  const auto missing = dir / "no-such-device";
  const auto short_file = dir / "short";
  std::ofstream(short_file, std::ios::binary) << "ab";
  int calls = 0;
  Bytes out(4, 0);
  // The statement runs in a child process, so calls is still 0 here afterwards and the next script
  // also starts at its first entry.
  EXPECT_DEATH(
      detail::fill_random(out, {scripted({ENOSYS}, 8, &calls), missing}),
      "panicked with message \"no random bytes: getrandom: Function not implemented; .*no-such-device: No such "
      "file or directory\"");
  // Two bytes cannot fill a buffer of four, and a partly filled buffer counts as failure.
  EXPECT_DEATH(detail::fill_random(out, {scripted({EPERM}, 8, &calls), short_file}),
               "panicked with message \"no random bytes: getrandom: Operation not permitted; .*short: end of file\"");
}

TEST(FillRandom, TheSystemSourceFillsTheBuffer) {
  Bytes a(32, 0), b(32, 0);
  fill_random(a);
  fill_random(b);
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace cv::core
