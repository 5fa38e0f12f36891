// Encoding RGBA pictures.
#pragma once

#include <cstdint>
#include <vector>

#include "cv/expected.hpp"
#include "cv/imaging/image.hpp"

namespace cv::imaging {

// A PNG of 8-bit RGBA. An image whose pixels do not match its sizes, or with a
// side of 0, is InvalidImage.
cv::expected<std::vector<std::uint8_t>, ImageError> encode_png(const Image& image);

}  // namespace cv::imaging
