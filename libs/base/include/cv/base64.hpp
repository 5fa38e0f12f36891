// Standard base64 (RFC 4648 alphabet with "+" and "/", "=" padding), as the
// pages, data URLs and stored key texts exchange it.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cv::base64 {

// The padded text of `bytes`; an empty input gives an empty text.
std::string encode(std::span<const std::byte> bytes);
std::string encode(std::string_view bytes);

// Strict decoding: the length is a multiple of 4, "=" appears only as the
// last one or two characters, no other character outside the alphabet appears
// anywhere (blanks and line breaks included), and the unused bits of the last
// group are zero, so every byte string has exactly one accepted text. Anything
// else gives none; trimming surrounding blanks is the caller's decision.
std::optional<std::vector<std::byte>> decode_strict(std::string_view text);

}  // namespace cv::base64
