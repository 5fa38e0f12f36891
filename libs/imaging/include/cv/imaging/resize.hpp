// Shrinking pictures to a bound with the Lanczos3 filter.
#pragma once

#include <cstdint>

#include "cv/expected.hpp"
#include "cv/imaging/image.hpp"

namespace cv::imaging {

// The size within max_side × max_side with the picture's aspect ratio: each
// side times min(max_side / width, max_side / height), rounded to the nearest
// whole number (halves away from zero), at least 1. A picture whose longer
// side is max_side or less keeps its size; nothing is enlarged. A side of 0
// gives {0, 0}.
Size fit_longest_side(Size size, std::uint32_t max_side);

// The picture resampled to `target` with the Lanczos kernel (a = 3), widened
// by the scale when shrinking. Colours are weighted by their alpha, so
// transparent pixels lend no colour to their neighbours. InvalidImage for an
// image whose pixels do not match its sizes, or a side of 0.
cv::expected<Image, ImageError> resize_lanczos3(const Image& image, Size target);

}  // namespace cv::imaging
