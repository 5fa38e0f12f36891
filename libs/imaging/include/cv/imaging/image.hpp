// A decoded picture in memory, the limits a decoder honours and the one error
// type of the imaging library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace cv::imaging {

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// Straight (not premultiplied) RGBA, 8 bits a channel, rows top to bottom
// without padding: rgba.size() is width * height * 4.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;

  Size size() const { return {width, height}; }
  friend bool operator==(const Image&, const Image&) = default;
};

// What a decoder accepts, checked against the header before any pixel
// memory is allocated. Callers state their own; the defaults are what the
// clipboard passes.
struct Limits {
  std::uint32_t max_width = 32768;
  std::uint32_t max_height = 32768;
  std::uint64_t max_pixels = std::uint64_t{1} << 27;
  // Of the decoded RGBA pixels.
  std::uint64_t max_bytes = std::uint64_t{512} << 20;

  bool admits(Size size) const;
};

enum class ImageError {
  UnknownFormat,  // no signature we decode
  Truncated,      // the data ends before the picture does
  Malformed,      // the data contradicts itself
  Unsupported,    // a valid picture in a variant we do not decode
  TooLarge,       // the header claims more than the limits admit
  InvalidImage,   // an Image handed to us whose sizes do not match its pixels
  EncodeFailed,   // the encoder refused
};

std::string_view text(ImageError error);

}  // namespace cv::imaging
