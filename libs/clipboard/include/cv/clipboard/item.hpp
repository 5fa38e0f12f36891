// What a capture hands the history store, and the preparation of a copied
// picture, which runs before the database is locked because decoding and
// scaling are the costly part of a capture.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cv/clipboard/limits.hpp"
#include "cv/expected.hpp"

namespace cv::clipboard {

// Why nothing was stored.
enum class SkipReason { Empty = 0, TooLarge = 1, Repeat = 2, BadImage = 3 };

// "Empty", "TooLarge", "Repeat" or "BadImage", as the capture log writes it.
std::string_view name(SkipReason reason);

struct PreparedImage {
  std::array<std::uint8_t, 32> hash{};  // BLAKE3 of `bytes`
  std::string mime;                     // as the capture reported it
  std::vector<std::uint8_t> bytes;      // the picture exactly as copied
  std::vector<std::uint8_t> thumb;      // PNG within 320 x 320
  std::string_view ext;                 // "jpg" for "image/jpeg", else "png"
  std::uint32_t width = 0;              // of the picture, not the thumbnail
  std::uint32_t height = 0;
};

// Checks, decodes (by the data's signature, not by `mime`) and thumbnails a
// copied picture. Empty data is Empty and data above max_image_bytes is
// TooLarge, both before any decoding; anything that does not decode or
// encode is BadImage.
cv::expected<PreparedImage, SkipReason> prepare_image(std::string_view mime, std::vector<std::uint8_t> bytes,
                                                      const ClipLimits& limits);

// One copied item, borrowed for the store call.
struct CaptureItem {
  struct Text {
    std::string_view text;
  };
  struct Image {
    std::reference_wrapper<const PreparedImage> image;
  };
  struct Files {
    std::span<const std::string> paths;  // in clipboard order
  };
  std::variant<Text, Image, Files> value;
};

}  // namespace cv::clipboard
