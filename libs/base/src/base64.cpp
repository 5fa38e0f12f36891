/*
 * Turns bytes into padded base64 text and back. Both encoders share one template working on groups
 * of three bytes, and the decoder uses a reverse table built at compile time from the same
 * alphabet. Decoding refuses white space, missing padding and non-zero unused bits, so an accepted
 * text is exactly what encoding its bytes gives.
 */
#include "cv/base64.hpp"

#include <array>
#include <cstdint>

namespace cv::base64 {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> make_values() {
  std::array<std::int8_t, 256> values{};
  // -1 marks a byte outside the alphabet; 0 cannot, as it is the value of 'A'.
  values.fill(-1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  }
  return values;
}

constexpr std::array<std::int8_t, 256> kValues = make_values();

template <typename Byte>
std::string encode_bytes(const Byte* data, std::size_t size) {
  std::string out;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((size + 2) / 3 * 4);
  std::size_t i = 0;
  const auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(data[k])); };
  for (; i + 3 <= size; i += 3) {
    const std::uint32_t group = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += kAlphabet[(group >> 6) & 63];
    out += kAlphabet[group & 63];
  }
  if (size - i == 1) {
    // The missing low bits count as zero: "M" (0x4D) gives 0x4D0000, so indexes 19 and 16, "TQ==".
    const std::uint32_t group = at(i) << 16;
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += "==";
  } else if (size - i == 2) {
    const std::uint32_t group = (at(i) << 16) | (at(i + 1) << 8);
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += kAlphabet[(group >> 6) & 63];
    out += '=';
  }
  return out;
}

}  // namespace

std::string encode(std::span<const std::byte> bytes) { return encode_bytes(bytes.data(), bytes.size()); }

std::string encode(std::string_view bytes) { return encode_bytes(bytes.data(), bytes.size()); }

std::optional<std::vector<std::byte>> decode_strict(std::string_view text) {
  if (text.size() % 4 != 0) {
    return std::nullopt;
  }
  std::size_t padding = 0;
  // Only the last two characters may be padding; a third "=" stays among the data characters and
  // fails the table lookup.
  if (!text.empty() && text.back() == '=') {
    padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  }
  std::vector<std::byte> out;
  out.reserve(text.size() / 4 * 3);
  const std::size_t data_chars = text.size() - padding;
  std::uint32_t group = 0;
  for (std::size_t i = 0; i < data_chars; ++i) {
    const std::int8_t value = kValues[static_cast<unsigned char>(text[i])];
    if (value < 0) {
      return std::nullopt;  // "=" inside the text lands here as well
    }
    group = (group << 6) | static_cast<std::uint32_t>(value);
    if (i % 4 == 3) {
      out.push_back(static_cast<std::byte>(group >> 16));
      out.push_back(static_cast<std::byte>(group >> 8));
      out.push_back(static_cast<std::byte>(group));
      group = 0;
    }
  }
  if (padding == 2) {  // two characters: 12 bits, one byte and 4 unused bits
    // Unused bits must be zero, or several texts would decode to one byte: "TQ==" leaves 0x4D0 and
    // gives 0x4D, while "TR==" leaves 0x4D1 and is refused.
    if ((group & 0x0F) != 0) {
      return std::nullopt;
    }
    out.push_back(static_cast<std::byte>(group >> 4));
  } else if (padding == 1) {  // three characters: 18 bits, two bytes and 2 unused bits
    if ((group & 0x03) != 0) {
      return std::nullopt;
    }
    out.push_back(static_cast<std::byte>(group >> 10));
    out.push_back(static_cast<std::byte>(group >> 2));
  }
  return out;
}

}  // namespace cv::base64
