// Little-endian numbers in the clipboard's binary formats (DIB headers, DROPFILES, markers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace cv::platform {

// The 32-bit number at `at`; the caller has checked that four bytes are there.
inline std::uint32_t u32(std::span<const std::uint8_t> d, std::size_t at) {
  return std::uint32_t{d[at]} | std::uint32_t{d[at + 1]} << 8 | std::uint32_t{d[at + 2]} << 16 |
         std::uint32_t{d[at + 3]} << 24;
}

}  // namespace cv::platform
