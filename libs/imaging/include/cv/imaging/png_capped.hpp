// PNG encoding for a caller that only wants the PNG up to a size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "cv/expected.hpp"
#include "cv/imaging/image.hpp"

namespace cv::imaging {

// The picture as a PNG of at most `max_bytes`, or none when it would be
// larger: the encoder stops as soon as its output passes the bound, so a
// picture that does not fit costs only part of its compression. Written as
// 8-bit RGB when every pixel is opaque (as a decoded photograph is), else
// 8-bit RGBA, at zlib's level 3 (quicker than its default, a little larger). InvalidImage for an image
// whose pixels do not match its sizes, or with a side of 0; EncodeFailed when
// the encoder refuses.
cv::expected<std::optional<std::vector<std::uint8_t>>, ImageError> encode_png_within(const Image& image,
                                                                                     std::size_t max_bytes);

}  // namespace cv::imaging
