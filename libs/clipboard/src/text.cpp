/*
 * Provides the text and hashing helpers for clipboard content: trimming, counting, repairing UTF-8
 * and BLAKE3. The text functions walk the bytes one sequence at a time with utf8::sequence_length,
 * and treat a byte that starts no valid sequence as a unit of its own.
 */
#include <blake3.h>

#include "cv/utf8.hpp"
#include "internal.hpp"

namespace cv::clipboard::detail {

namespace {

// The code point of the valid sequence of `length` bytes at `i`.
char32_t code_point(std::string_view s, std::size_t i, int length) {
  // Going through unsigned char keeps bytes above 0x7f from being sign-extended where char is
  // signed.
  const auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k])); };
  switch (length) {
    case 1: return b(0);
    case 2: return (b(0) & 0x1f) << 6 | (b(1) & 0x3f);
    // The bytes e3 80 80 give 3 << 12 = 0x3000, the ideographic space.
    case 3: return (b(0) & 0x0f) << 12 | (b(1) & 0x3f) << 6 | (b(2) & 0x3f);
    default: return (b(0) & 0x07) << 18 | (b(1) & 0x3f) << 12 | (b(2) & 0x3f) << 6 | (b(3) & 0x3f);
  }
}

// Unicode's White_Space property.
bool is_blank(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// The length of the blank sequence at `i`, or 0.
int blank_at(std::string_view s, std::size_t i) {
  const int length = utf8::sequence_length(s, i);
  // An invalid byte counts as not blank, so trimming stops at it.
  return length > 0 && is_blank(code_point(s, i, length)) ? length : 0;
}

// The start of the blank sequence that ends at `end`, or `end`.
std::size_t blank_before(std::string_view s, std::size_t end) {
  for (std::size_t length = 1; length <= 4 && length <= end; ++length) {
    const std::size_t start = end - length;
    // Tries starts one to four bytes back and takes the one whose sequence ends exactly at end.
    if (utf8::sequence_length(s, start) == static_cast<int>(length)) return blank_at(s, start) ? start : end;
  }
  return end;
}

}  // namespace

// Returns a view into the caller's text, so that must outlive it. Blank-only text leaves begin at
// the end, and the result is empty.
std::string_view trim_blanks(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const int length = blank_at(text, begin);
    if (length == 0) break;
    begin += static_cast<std::size_t>(length);
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t start = blank_before(text, end);
    if (start == end) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::size_t count_chars(std::string_view text) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++chars) {
    const int length = utf8::sequence_length(text, i);
    // An invalid byte counts as one character, which also keeps the loop moving.
    i += length > 0 ? static_cast<std::size_t>(length) : 1;
  }
  return chars;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const int length = utf8::sequence_length(bytes, i);
    if (length > 0) {
      out.append(bytes.substr(i, static_cast<std::size_t>(length)));
      i += static_cast<std::size_t>(length);
    } else {
      // U+FFFD takes three bytes for each bad one, so the result can outgrow the reserved size.
      out += "\xef\xbf\xbd";
      ++i;
    }
  }
  return out;
}

Hash blake3(std::span<const std::uint8_t> bytes) {
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  blake3_hasher_update(&hasher, bytes.data(), bytes.size());
  Hash hash;
  blake3_hasher_finalize(&hasher, hash.data(), hash.size());
  return hash;
}

// Gives the same hash as the two strings joined, without building the joined copy.
Hash blake3(std::string_view prefix, std::string_view content) {
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  blake3_hasher_update(&hasher, prefix.data(), prefix.size());
  blake3_hasher_update(&hasher, content.data(), content.size());
  Hash hash;
  blake3_hasher_finalize(&hasher, hash.data(), hash.size());
  return hash;
}

}  // namespace cv::clipboard::detail
