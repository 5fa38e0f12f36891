/*
 * Converts between UTF-8, UTF-16 units and little-endian UTF-16 bytes. Broken input does not fail
 * a conversion: lone surrogates and invalid UTF-8 become U+FFFD, and an odd last byte is dropped.
 */
#include "cv/platform/utf16.hpp"

#include "cv/utf8.hpp"

namespace cv::platform {
namespace {

constexpr char32_t kReplacement = 0xfffd;

bool is_high(char16_t u) { return u >= 0xd800 && u <= 0xdbff; }
bool is_low(char16_t u) { return u >= 0xdc00 && u <= 0xdfff; }

}  // namespace

std::string utf16_to_utf8(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (is_high(u) && i + 1 < units.size() && is_low(units[i + 1])) {
      // Each half gives ten bits: d83d de00 becomes 0x10000 + 0xf400 + 0x200 = 0x1f600.
      utf8::append(out, 0x10000 + ((char32_t{u} - 0xd800) << 10) + (char32_t{units[i + 1]} - 0xdc00));
      ++i;
    } else if (is_high(u) || is_low(u)) {
      utf8::append(out, kReplacement);
    } else {
      utf8::append(out, u);
    }
  }
  return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const int length = utf8::sequence_length(text, i);
    // A negative length ends the conversion, with one replacement for all that is left; zero
    // replaces a single byte and goes on with the next.
    if (length < 0) {
      out += static_cast<char16_t>(kReplacement);
      break;
    }
    if (length == 0) {
      out += static_cast<char16_t>(kReplacement);
      ++i;
      continue;
    }
    const auto byte = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(text[i + k])); };
    char32_t c = 0;
    // The mask on the first byte drops its length bits, and each later byte adds six: c3 a9 gives
    // 3 << 6 | 0x29 = 0xe9.
    switch (length) {
      case 1: c = byte(0); break;
      case 2: c = (byte(0) & 0x1f) << 6 | (byte(1) & 0x3f); break;
      case 3: c = (byte(0) & 0x0f) << 12 | (byte(1) & 0x3f) << 6 | (byte(2) & 0x3f); break;
      default: c = (byte(0) & 0x07) << 18 | (byte(1) & 0x3f) << 12 | (byte(2) & 0x3f) << 6 | (byte(3) & 0x3f); break;
    }
    if (c >= 0x10000) {
      // Taking 0x10000 off leaves at most 20 bits, ten for each surrogate.
      c -= 0x10000;
      out += static_cast<char16_t>(0xd800 + (c >> 10));
      out += static_cast<char16_t>(0xdc00 + (c & 0x3ff));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += static_cast<std::size_t>(length);
  }
  return out;
}

std::u16string utf16_units(std::span<const std::uint8_t> bytes) {
  std::u16string units(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) units[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return units;
}

std::vector<std::uint8_t> utf16_bytes_nul(std::u16string_view units) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(units.size() * 2 + 2);
  for (const char16_t u : units) {
    bytes.push_back(static_cast<std::uint8_t>(u));
    bytes.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

}  // namespace cv::platform
