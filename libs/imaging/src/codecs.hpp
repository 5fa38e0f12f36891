// The decoders behind decode(), one per format.
#pragma once

#include <cstdint>
#include <span>

#include "cv/expected.hpp"
#include "cv/imaging/image.hpp"

namespace cv::imaging::detail {

cv::expected<Image, ImageError> decode_png(std::span<const std::uint8_t> data, const Limits& limits);
// With a box, the decoder scales by the largest of 1/2, 1/4, 1/8 that still
// leaves the picture at least its fit into the box.
cv::expected<Image, ImageError> decode_jpeg(std::span<const std::uint8_t> data, const Limits& limits, Size box = {});
// `dib` starts at the info header; `pixels` is where the pixel rows start
// relative to it when a file header said so, else 0 (right after the header,
// masks and palette).
cv::expected<Image, ImageError> decode_gif(std::span<const std::uint8_t> data, const Limits& limits);
cv::expected<Image, ImageError> decode_webp(std::span<const std::uint8_t> data, const Limits& limits);
cv::expected<Image, ImageError> decode_tiff(std::span<const std::uint8_t> data, const Limits& limits);
cv::expected<Image, ImageError> decode_bitmap(std::span<const std::uint8_t> dib, std::uint64_t pixels,
                                              const Limits& limits);

}  // namespace cv::imaging::detail
