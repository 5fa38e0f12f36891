/*
 * Holds the size check that decoders make before allocating pixels, and the fixed English text for
 * each error.
 */
#include "cv/imaging/image.hpp"

namespace cv::imaging {

bool Limits::admits(Size size) const {
  if (size.width > max_width || size.height > max_height) return false;
  // Widened first, since two 32-bit sides can overflow 32 bits. With the default limits both
  // bounds below come to 2^27 pixels, so 32768 × 4096 just passes. A side of 0 passes too; callers
  // reject it themselves.
  const std::uint64_t pixels = std::uint64_t{size.width} * size.height;
  // Compared by division: pixels * 4 could wrap for the widest sides.
  return pixels <= max_pixels && pixels <= max_bytes / 4;
}

std::string_view text(ImageError error) {
  switch (error) {
    case ImageError::UnknownFormat: return "the data is not a picture in a known format";
    case ImageError::Truncated: return "the picture data ends early";
    case ImageError::Malformed: return "the picture data is malformed";
    case ImageError::Unsupported: return "the picture uses a variant of its format that is not supported";
    case ImageError::TooLarge: return "the picture is larger than allowed";
    case ImageError::InvalidImage: return "the image's pixels do not match its sizes";
    case ImageError::EncodeFailed: return "the picture could not be encoded";
  }
  return "unknown picture error";
}

}  // namespace cv::imaging
