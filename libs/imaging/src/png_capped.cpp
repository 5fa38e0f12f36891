/*
 * Encodes a picture as PNG only if the result fits max_bytes. Fully opaque pixels are first
 * repacked as RGB, which leaves the compressor a quarter less data, and the C shim then writes
 * either layout. The outcomes stay apart: a vector when it fits, an empty optional when it does
 * not, and an error when the input is invalid or writing fails.
 */
#include "cv/imaging/png_capped.hpp"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "png_capped_shim.h"

namespace cv::imaging {

cv::expected<std::optional<std::vector<std::uint8_t>>, ImageError> encode_png_within(const Image& image,
                                                                                     std::size_t max_bytes) {
  // PNG's own limit on a side is 2^31 - 1.
  if (image.width == 0 || image.height == 0 || image.width > 0x7fffffffu / 4 || image.height > 0x7fffffffu ||
      image.rgba.size() != std::uint64_t{image.width} * image.height * 4)
    return cv::unexpected(ImageError::InvalidImage);
  bool opaque = true;
  // Offset 3 is the first alpha byte; the scan stops after the first one below 255.
  for (std::size_t i = 3; i < image.rgba.size() && opaque; i += 4) opaque = image.rgba[i] == 255;
  std::vector<std::uint8_t> rgb;
  if (opaque) {
    rgb.resize(image.rgba.size() / 4 * 3);
    for (std::size_t i = 0, o = 0; i < image.rgba.size(); i += 4, o += 3) std::memcpy(&rgb[o], &image.rgba[i], 3);
  }
  std::uint8_t* written = nullptr;
  std::size_t size = 0;
  const auto status = cv_png_write_capped(opaque ? rgb.data() : image.rgba.data(), image.width, image.height,
                                          opaque ? 3 : 4, max_bytes, &written, &size);
  // Owns the block across the copy below, which can throw.
  const std::unique_ptr<std::uint8_t, decltype(&std::free)> owned(written, &std::free);
  switch (status) {
    case CV_PNG_WRITTEN:
      return std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>(written, written + size));
    case CV_PNG_OVER_CAP: return std::optional<std::vector<std::uint8_t>>();
    case CV_PNG_FAILED: break;
  }
  return cv::unexpected(ImageError::EncodeFailed);
}

}  // namespace cv::imaging
