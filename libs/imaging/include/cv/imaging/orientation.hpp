// The EXIF orientation a camera records instead of turning the pixels, and
// turning them upright by it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "cv/imaging/image.hpp"

namespace cv::imaging {

// The orientation tag (0x0112) of the EXIF block of a JPEG (APP1 "Exif") or a
// PNG (eXIf chunk), read from the file's bytes without decoding the pixels.
// None when there is no such block or tag, or the block is malformed.
std::optional<std::uint16_t> exif_orientation(std::span<const std::uint8_t> data);

// The picture turned as the orientation value says: 1 as it is, 2 mirrored
// left-right, 3 turned 180°, 4 mirrored top-bottom, 5 turned 90° clockwise
// then mirrored left-right, 6 turned 90° clockwise, 7 turned 270° clockwise
// then mirrored left-right, 8 turned 270° clockwise; any other value as it is.
Image apply_orientation(const Image& image, std::uint16_t orientation);

}  // namespace cv::imaging
