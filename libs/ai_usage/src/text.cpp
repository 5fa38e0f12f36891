/*
 * Parses and combines 64-bit integers without overflow, recognises Unicode white space, splits a
 * text into lines from its end and replaces malformed UTF-8. The strict decoder is shared: white
 * space is tested on the code points it yields, and a length of 0 from it leads to a replacement
 * character. Trimming and line splitting give views, so the text must outlive them.
 */
#include "text.hpp"

#include <cstring>
#include <limits>

namespace cv::ai_usage::detail {

std::optional<std::int64_t> parse_i64(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  // Accumulated as a negative number, whose range holds the minimum.
  std::int64_t value = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // The division rounds toward zero and gives the lowest value that can still take the digit.
    // For 8 the bound is -922337203685477580, which leads exactly to the minimum; for 9 it is one
    // higher.
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  // The minimum has no positive counterpart, so "9223372036854775808" without a "-" gives none.
  if (value == kMin) return std::nullopt;
  return -value;
}

// A missing operand gives none as well, so a chain of these calls needs only one check at its end.
std::optional<std::int64_t> add(std::optional<std::int64_t> a, std::optional<std::int64_t> b) {
  std::int64_t out = 0;
  if (!a || !b || __builtin_add_overflow(*a, *b, &out)) return std::nullopt;
  return out;
}

std::optional<std::int64_t> mul(std::optional<std::int64_t> a, std::optional<std::int64_t> b) {
  std::int64_t out = 0;
  if (!a || !b || __builtin_mul_overflow(*a, *b, &out)) return std::nullopt;
  return out;
}

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

namespace {

// The code point of the well-formed sequence at `i` and its length; length 0
// when the bytes there are not one.
std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b = byte(i);
  if (b < 0x80) return {b, 1};
  std::size_t len = 0;
  char32_t cp = 0;
  // 0xc0 and 0xc1 could begin only overlong forms of ASCII, and lead bytes above 0xf4 would pass
  // U+10FFFF.
  if (b >= 0xc2 && b <= 0xdf) len = 2, cp = b & 0x1fu;
  else if (b >= 0xe0 && b <= 0xef) len = 3, cp = b & 0x0fu;
  else if (b >= 0xf0 && b <= 0xf4) len = 4, cp = b & 0x07u;
  else return {0, 0};
  if (i + len > s.size()) return {0, 0};
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xc0) != 0x80) return {0, 0};
    cp = (cp << 6) | (byte(i + k) & 0x3fu);
  }
  // Refuses overlong forms and surrogates: e0 80 80 would decode to 0, and ed a0 80 to U+D800.
  if ((len == 3 && (cp < 0x800 || (cp >= 0xd800 && cp <= 0xdfff))) || (len == 4 && (cp < 0x10000 || cp > 0x10ffff)))
    return {0, 0};
  return {cp, len};
}

}  // namespace

std::size_t space_at(std::string_view s, std::size_t i) {
  if (i >= s.size()) return 0;
  const auto [cp, len] = decode_at(s, i);
  return len != 0 && is_space(cp) ? len : 0;
}

std::string_view trim_space(std::string_view s) {
  std::size_t begin = 0;
  while (const std::size_t n = space_at(s, begin)) begin += n;
  s.remove_prefix(begin);
  // From the end: step back over continuation bytes to a sequence's start.
  std::size_t end = s.size();
  while (end > 0) {
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xc0) == 0x80) --start;
    const std::size_t n = space_at(s, start);
    // The white space must reach exactly to the end; otherwise a stray continuation byte after a
    // space would be trimmed along with it.
    if (n == 0 || start + n != end) break;
    end = start;
  }
  return s.substr(0, end);
}

std::optional<std::string_view> LinesFromEnd::next() {
  if (first_) {
    first_ = false;
    if (text_.empty()) return std::nullopt;
    terminated_ = text_.back() == '\n';
    end_ = terminated_ ? text_.size() - 1 : text_.size();
  } else if (done_) {
    return std::nullopt;
  }
  const void* nl = end_ > 0 ? ::memrchr(text_.data(), '\n', end_) : nullptr;
  const std::size_t start = nl != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nl) - text_.data()) + 1
                                          : 0;
  std::string_view line = text_.substr(start, end_ - start);
  if (terminated_ && line.ends_with('\r')) line.remove_suffix(1);
  if (nl == nullptr) {
    // end_ alone cannot tell that the lines are done: in "\na" it is 0 while the empty first line
    // is still to be given.
    done_ = true;
  } else {
    // This is the offset of the newline that closes the line before: in "a\nb" the line "b" starts
    // at 2 and end_ becomes 1.
    end_ = start - 1;
    terminated_ = true;
  }
  return line;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      out.push_back(bytes[i++]);
      continue;
    }
    const auto [cp, len] = decode_at(bytes, i);
    if (len != 0) {
      out.append(bytes.substr(i, len));
      i += len;
      continue;
    }
    // One U+FFFD for the longest start of a well-formed sequence (at least
    // the lead byte), as the Unicode standard recommends.
    std::size_t k = 1;
    // These leads narrow the range of the second byte only, so it is reset after one step. Thus e0
    // 80 gives two replacement characters, as 80 cannot follow e0, while a cut-off e2 82 gives
    // one.
    unsigned char lo = 0x80, hi = 0xbf;
    if (b == 0xe0) lo = 0xa0;
    else if (b == 0xed) hi = 0x9f;
    else if (b == 0xf0) lo = 0x90;
    else if (b == 0xf4) hi = 0x8f;
    const std::size_t want = (b >= 0xc2 && b <= 0xdf)   ? 2
                             : (b >= 0xe0 && b <= 0xef) ? 3
                             : (b >= 0xf0 && b <= 0xf4) ? 4
                                                        : 1;
    while (k < want && i + k < bytes.size()) {
      const auto c = static_cast<unsigned char>(bytes[i + k]);
      if (c < lo || c > hi) break;
      lo = 0x80;
      hi = 0xbf;
      ++k;
    }
    out.append("\xef\xbf\xbd");
    i += k;
  }
  return out;
}

}  // namespace cv::ai_usage::detail
