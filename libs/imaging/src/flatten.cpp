/*
 * Blends a copy, pixel by pixel, leaving the caller's picture untouched.
 */
#include "cv/imaging/flatten.hpp"

namespace cv::imaging {

Image flatten_on_white(const Image& image) {
  Image out = image;
  for (std::size_t i = 0; i + 3 < out.rgba.size(); i += 4) {
    const unsigned a = out.rgba[i + 3];
    // Colour 100 at alpha 128: (12800 + 32385) / 255 = 177.
    for (std::size_t c = 0; c < 3; ++c)
      out.rgba[i + c] = static_cast<std::uint8_t>((out.rgba[i + c] * a + (255 - a) * 255) / 255);
    out.rgba[i + 3] = 255;
  }
  return out;
}

}  // namespace cv::imaging
