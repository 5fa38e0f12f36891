/*
 * Picks the base URL of the sync service and builds the addresses of objects and listings. The
 * environment's choice counts only if it is valid UTF-8 with something other than white space in
 * it; otherwise the built-in address stands. Both address builders escape through one form encoder
 * and append to the objects URL as given.
 */
#include "cv/sync/url.hpp"

#include <cstdint>
#include <cstdlib>

#include "cv/utf8.hpp"

namespace cv::sync {

namespace {

bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// Whether valid UTF-8 text holds nothing but Unicode white space.
bool only_white_space(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto n = static_cast<std::size_t>(utf8::sequence_length(text, i));
    const auto lead = static_cast<unsigned char>(text[i]);
    // Masks the length bits off the lead byte, then takes six bits from each following byte: C2 A0
    // has n = 2, so 0xC2 & 0x1F gives 2, and (2 << 6) | 0x20 gives 0xA0. This relies on the caller
    // having checked the UTF-8 first.
    std::uint32_t cp = n == 1 ? lead : lead & (0x7Fu >> n);
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
    if (!is_white_space(cp)) return false;
    i += n;
  }
  return true;
}

}  // namespace

std::string choose_base_url(std::optional<std::string_view> variable) {
  if (variable && utf8::is_valid(*variable) && !only_white_space(*variable)) return std::string(*variable);
  return std::string(builtin_sync_url);
}

std::string sync_base_url() {
  const char* value = std::getenv("CV_SYNC_URL");
  return choose_base_url(value ? std::optional<std::string_view>(value) : std::nullopt);
}

std::string_view without_trailing_slashes(std::string_view base) {
  while (base.ends_with('/')) base.remove_suffix(1);
  return base;
}

std::string form_urlencoded(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Unsigned, since a negative char would index hex out of range; byte 0xC3 becomes %C3.
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string object_url(std::string_view objects_url, std::string_view key) {
  std::string out(objects_url);
  out += '/';
  std::size_t start = 0;
  while (true) {
    const auto slash = key.find('/', start);
    // Segments are encoded one by one so that the slashes between them stay; empty segments stay
    // too, and v1//empty/ comes out unchanged.
    out += form_urlencoded(key.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    out += '/';
    start = slash + 1;
  }
  return out;
}

std::string listing_url(std::string_view objects_url, std::string_view prefix,
                        std::optional<std::string_view> start_after) {
  std::string out(objects_url);
  out += "?prefix=";
  out += form_urlencoded(prefix);
  if (start_after) {
    out += "&start_after=";
    out += form_urlencoded(*start_after);
  }
  return out;
}

}  // namespace cv::sync
