/*
 * Converts bytes to and from unpadded, upper-case base32 text. Both directions push bits through a
 * small accumulator, and decoding accepts just the one spelling that encode() gives, so each byte
 * string has a single text.
 */
#include "cv/sync/base32.hpp"

#include <cstdint>

namespace cv::sync::base32 {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

int value_of(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= '2' && c <= '7') return c - '2' + 26;
  return -1;
}
}  // namespace

std::string encode(std::span<const std::byte> bytes) {
  std::string out;
  out.reserve((bytes.size() * 8 + 4) / 5);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (std::byte b : bytes) {
    buffer = (buffer << 8) | std::to_integer<std::uint32_t>(b);
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out += kAlphabet[(buffer >> bits) & 31];
    }
  }
  // Fills the last character with zero bits on the right: byte 0xFF gives 31 ('7'), then the
  // left-over 111 becomes 11100, which is 28 ('4').
  if (bits > 0) out += kAlphabet[(buffer << (5 - bits)) & 31];
  return out;
}

std::optional<Bytes> decode_strict(std::string_view text) {
  // 1 to 4 bytes end in 2, 4, 5 or 7 characters; no byte string ends in 1, 3 or 6.
  const std::size_t tail = text.size() % 8;
  if (tail == 1 || tail == 3 || tail == 6) return std::nullopt;
  Bytes out;
  out.reserve(text.size() * 5 / 8);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    const int v = value_of(c);
    if (v < 0) return std::nullopt;
    buffer = ((buffer << 5) | static_cast<std::uint32_t>(v)) & 0xFFFF;
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::byte>((buffer >> bits) & 0xFF));
    }
  }
  // The bits left over must be zero, so "74" reads as 0xFF while "75" is refused.
  if ((buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

}  // namespace cv::sync::base32
