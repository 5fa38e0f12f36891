// Decoding pictures into RGBA. The format is told by the data's signature,
// never by a file name or a caller's claim.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "cv/expected.hpp"
#include "cv/imaging/image.hpp"

namespace cv::imaging {

enum class Format { Png, Bmp, Jpeg, Gif, Webp, Tiff };

// The format whose signature starts the data, if any.
std::optional<Format> sniff(std::span<const std::uint8_t> data);

cv::expected<Image, ImageError> decode(std::span<const std::uint8_t> data, const Limits& limits);

// A device-independent bitmap as the clipboard carries it: a BMP without its
// 14-byte file header, so it has no signature and must be named by the caller.
cv::expected<Image, ImageError> decode_dib(std::span<const std::uint8_t> data, const Limits& limits);

}  // namespace cv::imaging
