// Pictures handed to the shell: tray icons and window icons.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cv::shell {

// Straight (not premultiplied) RGBA, row by row, width * height * 4 bytes.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// Whether the picture has pixels and exactly as many bytes as its size says.
inline bool well_formed(const RgbaImage& image) {
  return image.width != 0 && image.height != 0 && image.pixels.size() == std::size_t{image.width} * image.height * 4;
}

}  // namespace cv::shell
