// Random bytes from the kernel, for identifiers.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

namespace cv::core {

// Fills `out` from getrandom. An interrupted call is retried; any other
// failure falls back to reading /dev/urandom. When that fails too the process
// ends with a crash report: an id made without randomness could equal
// another device's, and nothing sound can be done instead.
void fill_random(std::span<std::uint8_t> out);

namespace detail {
// The two sources, replaceable by tests. `getrandom` answers like the system
// call: the number of bytes, or -1 with errno set.
struct RandomSources {
  std::function<ssize_t(void* buffer, std::size_t length)> getrandom;
  std::filesystem::path fallback = "/dev/urandom";
};
void fill_random(std::span<std::uint8_t> out, const RandomSources& sources);
}  // namespace detail

}  // namespace cv::core
