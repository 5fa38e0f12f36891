/*
 * Turns an RGBA picture into a JPEG byte vector: checks its dimensions and quality, has the C shim
 * compress it into a malloc'd block, then copies that block into the vector.
 */
#include "cv/imaging/jpeg_encode.hpp"

#include <cstdlib>
#include <memory>

#include "jpeg_encode_shim.h"

namespace cv::imaging {

cv::expected<std::vector<std::uint8_t>, ImageError> encode_jpeg(const Image& image, int quality) {
  constexpr std::uint32_t kMaxSide = 65500;
  if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide ||
      image.rgba.size() != std::uint64_t{image.width} * image.height * 4 || quality < 1 || quality > 100)
    return cv::unexpected(ImageError::InvalidImage);
  std::uint8_t* encoded = nullptr;
  std::size_t size = 0;
  if (cv_jpeg_encode_rgbx(image.rgba.data(), image.width, image.height, quality, &encoded, &size) != 0)
    return cv::unexpected(ImageError::EncodeFailed);
  // Takes ownership before the copy, so the block is freed even if allocating the vector throws.
  const std::unique_ptr<std::uint8_t, decltype(&std::free)> owned(encoded, &std::free);
  return std::vector<std::uint8_t>(encoded, encoded + size);
}

}  // namespace cv::imaging
