/*
 * Walks UTF-8 text by code point and classifies the values with ICU. Malformed bytes come out
 * negative and fail both property checks, so trimming treats them as content and keeps them.
 */
#include "unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace cv::notes::detail {

bool CodePoints::next(CodePoint& out) {
  if (at_ >= text_.size()) return false;
  const auto* s = reinterpret_cast<const std::uint8_t*>(text_.data());
  const auto length = static_cast<std::int32_t>(text_.size());
  auto i = static_cast<std::int32_t>(at_);
  const std::int32_t start = i;
  UChar32 c = 0;
  U8_NEXT(s, i, length, c);
  if (c < 0) i = start + 1;  // one malformed byte at a time, so nothing is skipped unseen
  out.value = c;
  out.bytes = text_.substr(at_, static_cast<std::size_t>(i - start));
  at_ = static_cast<std::size_t>(i);
  return true;
}

bool is_white_space(int c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) != 0; }

bool is_alphanumeric(int c) {
  if (c < 0) return false;
  // ASCII is settled without asking ICU.
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) != 0) return true;
  const auto category = u_charType(c);
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

// One pass notes where the first other character starts and the last one ends: "  a b " gives 2
// and 5, so three bytes remain. first == text.size() means none was found, as a code point starts
// before the end. The result points into the argument's storage.
std::string_view trim_white_space(std::string_view text) {
  std::size_t first = text.size();
  std::size_t last = 0;
  CodePoints points(text);
  CodePoint p{};
  std::size_t at = 0;
  while (points.next(p)) {
    if (!is_white_space(p.value)) {
      if (first == text.size()) first = at;
      last = at + p.bytes.size();
    }
    at += p.bytes.size();
  }
  if (first == text.size()) return text.substr(0, 0);
  return text.substr(first, last - first);
}

}  // namespace cv::notes::detail
