// UTF-16 as the clipboard carries it (texts, file names, program paths) and
// its conversions to and from our UTF-8. Neither direction fails: what does
// not decode becomes U+FFFD.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cv::platform {

// A valid surrogate pair becomes its code point; an unpaired surrogate
// becomes U+FFFD and decoding goes on with the next unit (the one after a
// lone high surrogate is decoded in its own right).
std::string utf16_to_utf8(std::u16string_view units);

// Each byte that starts no well-formed UTF-8 sequence becomes U+FFFD; so does
// a sequence cut off by the end of the text.
std::u16string utf8_to_utf16(std::string_view text);

// Little-endian bytes as code units; an odd last byte is dropped.
std::u16string utf16_units(std::span<const std::uint8_t> bytes);
// The units as little-endian bytes, followed by one 0 unit.
std::vector<std::uint8_t> utf16_bytes_nul(std::u16string_view units);

}  // namespace cv::platform
