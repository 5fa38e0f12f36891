/*
 * Checks, repairs and writes UTF-8. sequence_length judges one sequence inside a complete string
 * and carries is_valid and replace_invalid; Decoder keeps an unfinished sequence between calls, so
 * input may be split at any byte, and finish must follow the last piece. The two repairs count
 * differently: for a trailing E2 82, replace_invalid writes two U+FFFD, one a byte, while Decoder
 * writes one for the whole part.
 */
#include "cv/utf8.hpp"

#include <cstdint>

namespace cv::utf8 {

// Answers the length in bytes, 0 for an ill-formed sequence and -1 where the string ends too
// early. The index must lie inside the string, as the lead byte is read unchecked.
int sequence_length(std::string_view s, std::size_t i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  if (lead < 0x80) return 1;
  int extra;
  std::uint32_t cp;
  if (lead >= 0xC2 && lead <= 0xDF) extra = 1, cp = lead & 0x1Fu;
  else if (lead >= 0xE0 && lead <= 0xEF) extra = 2, cp = lead & 0x0Fu;
  else if (lead >= 0xF0 && lead <= 0xF4) extra = 3, cp = lead & 0x07u;
  else return 0;
  // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
  for (int k = 1; k <= extra; ++k) {
    if (i + static_cast<std::size_t>(k) >= s.size()) return -1;
    const auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3Fu);
  }
  static constexpr std::uint32_t min_for[] = {0, 0x80, 0x800, 0x10000};
  // The bit pattern alone admits too much: E0 80 AF would give 0x2F, which is overlong below
  // 0x800, and ED A0 80 the surrogate 0xD800.
  if (cp < min_for[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return extra + 1;
}

bool is_valid(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const int n = sequence_length(s, i);
    if (n <= 0) return false;
    i += static_cast<std::size_t>(n);
  }
  return true;
}

std::string replace_invalid(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const int n = sequence_length(s, i);
    if (n <= 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s.substr(i, static_cast<std::size_t>(n)));
      i += static_cast<std::size_t>(n);
    }
  }
  return out;
}

}  // namespace cv::utf8

namespace cv::utf8 {

// Does not check the code point: surrogates and values above 0x10FFFF are the caller's to keep
// out. U+00E9 becomes C3 A9.
void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

void Decoder::reset() {
  code_point_ = 0;
  needed_ = 0;
  seen_ = 0;
  lower_ = 0x80;
  upper_ = 0xBF;
}

void Decoder::take(unsigned char b, std::string& out) {
  if (needed_ == 0) {
    if (b <= 0x7F) {
      out += static_cast<char>(b);
    } else if (b >= 0xC2 && b <= 0xDF) {
      needed_ = 1;
      code_point_ = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
      // Only the second byte has a narrower range after these leads: below A0 following E0 would
      // be overlong, above 9F following ED a surrogate. F0 and F4 are bounded likewise, so no
      // check of the finished code point is needed.
      if (b == 0xE0) lower_ = 0xA0;
      if (b == 0xED) upper_ = 0x9F;
      needed_ = 2;
      code_point_ = b & 0x0Fu;
    } else if (b >= 0xF0 && b <= 0xF4) {
      if (b == 0xF0) lower_ = 0x90;
      if (b == 0xF4) upper_ = 0x8F;
      needed_ = 3;
      code_point_ = b & 0x07u;
    } else {
      out += kReplacement;
    }
    return;
  }
  if (b < lower_ || b > upper_) {
    // The sequence so far is one ill-formed part; this byte starts afresh.
    reset();
    out += kReplacement;
    // After the reset no sequence is pending, so this call goes just one level deep.
    take(b, out);
    return;
  }
  // The narrowed range held for the second byte alone; later ones may be anything from 80 to BF.
  lower_ = 0x80;
  upper_ = 0xBF;
  code_point_ = (code_point_ << 6) | (b & 0x3Fu);
  if (++seen_ == needed_) {
    append(out, static_cast<char32_t>(code_point_));
    reset();
  }
}

std::string Decoder::decode(std::string_view bytes) {
  std::string out;
  // Three bytes kept from an earlier call may come out together with the first byte of this one.
  out.reserve(bytes.size() + 3);
  for (const char c : bytes) take(static_cast<unsigned char>(c), out);
  return out;
}

// Input that ended inside a sequence yields one replacement character, and the decoder is ready
// for new input.
std::string Decoder::finish() {
  if (needed_ == 0) return {};
  reset();
  return std::string(kReplacement);
}

std::string decode_lossy(std::string_view bytes) {
  Decoder d;
  std::string out = d.decode(bytes);
  out += d.finish();
  return out;
}

}  // namespace cv::utf8
