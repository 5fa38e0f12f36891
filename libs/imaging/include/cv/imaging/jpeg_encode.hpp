// Encoding pictures as JPEG, which has no transparency: the alpha channel is
// not written (flatten_on_white first where it matters).
#pragma once

#include <cstdint>
#include <vector>

#include "cv/expected.hpp"
#include "cv/imaging/image.hpp"

namespace cv::imaging {

// A baseline JPEG of the picture's colours at `quality` (1 to 100), with the
// encoder's default chroma subsampling. InvalidImage for an image whose
// pixels do not match its sizes, a side of 0 or one beyond 65500 (JPEG's own
// limit), or a quality outside 1 to 100; EncodeFailed when the encoder
// refuses.
cv::expected<std::vector<std::uint8_t>, ImageError> encode_jpeg(const Image& image, int quality);

}  // namespace cv::imaging
