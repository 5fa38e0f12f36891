// A clipboard bitmap (a DIB: info header, masks, palette, pixels) made into a
// BMP file that an image decoder reads.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace cv::platform {

// The 14-byte file header ("BM", file size, reserved 0, offset of the pixel
// data) followed by the DIB unchanged; none for fewer than 40 bytes. The
// offset counts the header, the palette the header implies and, for a
// 40-byte header with bit fields, its three masks; stored as its low 32 bits.
std::optional<std::vector<std::uint8_t>> dib_to_bmp(std::span<const std::uint8_t> dib);

}  // namespace cv::platform
