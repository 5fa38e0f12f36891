// Thumbnails: the size that fits a box, and a downscale to it.
#pragma once

#include <cstdint>
#include <span>

#include "cv/expected.hpp"
#include "cv/imaging/image.hpp"

namespace cv::imaging {

// The largest size within `box` with the image's aspect ratio (rounded, no
// side below 1). A picture that already fits keeps its size: thumbnails never
// enlarge. A side of 0 in either gives {0, 0}.
Size fit_within(Size image, Size box);

enum class Filter {
  // Each target pixel averages the source area it covers (weighted at the
  // edges), in premultiplied alpha so transparent pixels lend no colour.
  Box,
};

// The image scaled to exactly `target`, larger or smaller, with the filter's
// averaging. A target with a side of 0 is InvalidImage.
cv::expected<Image, ImageError> resize(const Image& image, Size target, Filter filter = Filter::Box);

// The image scaled to fit_within(image.size(), box).
cv::expected<Image, ImageError> thumbnail(const Image& image, Size box, Filter filter = Filter::Box);

// Decodes `data` (by signature, as decode() does) straight into a thumbnail
// within `box`. A JPEG is decoded at a reduced scale where that still leaves
// enough pixels, which is several times faster than decoding it whole.
cv::expected<Image, ImageError> decode_thumbnail(std::span<const std::uint8_t> data, const Limits& limits, Size box,
                                                 Filter filter = Filter::Box);

}  // namespace cv::imaging
