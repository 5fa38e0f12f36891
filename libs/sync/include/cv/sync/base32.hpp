// Base32 of RFC 4648 ("A" to "Z", "2" to "7"), without padding: the alphabet
// of the recovery key and the sync code, texts people read and type.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cv/sync/key.hpp"

namespace cv::sync::base32 {

std::string encode(std::span<const std::byte> bytes);

// Strict: only the upper-case alphabet, a length some byte string encodes
// to, and zero bits left over in the last character; anything else gives
// none, so every byte string has exactly one accepted text.
std::optional<Bytes> decode_strict(std::string_view text);

}  // namespace cv::sync::base32
