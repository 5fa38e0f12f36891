/*
 * Turns typed shortcuts such as "Super+Shift+N" and GNOME's "<Super><Shift>n" into one Accel
 * value, and writes that value back in either notation. Both parsers fold case in ASCII, gather
 * modifiers as flags and leave the last word on the key to valid_key_name. Errors carry the
 * refused input, which quoted() makes printable on one line. Whether a shortcut has enough
 * modifiers is a separate question, answered by require_modifier and not by the parsers.
 */
#include "cv/platform/accel.hpp"

#include <cstdint>
#include <vector>

#include "cv/utf8.hpp"

namespace cv::platform {

namespace {

// Plain range checks, so the result does not hang on the locale and bytes above 0x7F pass through
// unchanged.
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_upper(c);
  return out;
}
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(char c) { return is_ascii_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Gives at least one part, even for empty text, so parse can take tokens.back() without a check.
// Empty parts are kept: "Ctrl+" gives "Ctrl" and "". The views point into text and must not
// outlive it.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(sep, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// The code point of the well-formed sequence of `length` bytes at `i`.
std::uint32_t code_point(std::string_view s, std::size_t i, int length) {
  // The step through unsigned char keeps bytes above 0x7F from being sign-extended where char is
  // signed.
  const auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[i + k])); };
  if (length == 1) return byte(0);
  // The mask drops the length bits of the lead byte. For C3 A9 it is 0xFF >> 3 = 0x1F, leaving 3;
  // then 3 << 6 | 0x29 gives 0xE9.
  std::uint32_t cp = byte(0) & (0xFFu >> (length + 1));
  for (int k = 1; k < length; ++k) cp = (cp << 6) | (byte(static_cast<std::size_t>(k)) & 0x3Fu);
  return cp;
}

// Characters a reader could not see or that would break the line: C0 and C1
// controls, DEL, the Unicode line and paragraph separators, and the
// zero-width and direction marks.
bool invisible(std::uint32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 || (cp >= 0x200B && cp <= 0x200F) ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0xFEFF;
}

std::string hex(std::uint32_t v) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  // The body runs once before the test, so 0 gives "0" and not an empty string.
  do {
    out.insert(out.begin(), digits[v & 0xF]);
    v >>= 4;
  } while (v != 0);
  return out;
}

}  // namespace

// Walks the text one UTF-8 sequence at a time, so a visible character of several bytes is copied
// whole. A malformed byte costs one step only, and reading resumes at the next byte.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const int length = utf8::sequence_length(text, i);
    if (length <= 0) {
      // Not UTF-8: the byte is shown as the replacement character would stand for it.
      out += "\\u{fffd}";
      ++i;
      continue;
    }
    const std::uint32_t cp = code_point(text, i, length);
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case 0: out += "\\0"; break;
      default:
        if (invisible(cp)) out += "\\u{" + hex(cp) + "}";
        else out.append(text.substr(i, static_cast<std::size_t>(length)));
    }
    i += static_cast<std::size_t>(length);
  }
  return out + "\"";
}

std::string AccelError::text() const {
  return "invalid accelerator " + quoted(input) + ": expected e.g. \"Super+Shift+N\"";
}

// Expects a name already in upper case: "f5" and "space" are refused here, which is why both
// parsers call ascii_upper first. Function keys run from F1 to F24, so F0 and F25 fail.
bool valid_key_name(std::string_view key) {
  if (key.empty()) return false;
  if (key.size() == 1) return is_ascii_alnum(key[0]);
  if ((key.size() == 2 || key.size() == 3) && key[0] == 'F') {
    int n = 0;
    for (char c : key.substr(1)) {
      if (!is_ascii_digit(c)) return false;
      n = n * 10 + (c - '0');
    }
    return n >= 1 && n <= 24;
  }
  return key == "SPACE";
}

// The last token is the key and those before it are modifiers, in any order; a repeated one just
// sets its flag again. Blanks are not trimmed, so "Ctrl + N" fails on "ctrl ". A lone "+" or a
// trailing one leaves an empty key, which valid_key_name refuses.
cv::expected<Accel, AccelError> Accel::parse(std::string_view text) {
  const auto tokens = split(text, '+');
  Accel accel;
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    const std::string word = ascii_lower(tokens[i]);
    if (word == "ctrl" || word == "control") accel.ctrl = true;
    else if (word == "alt") accel.alt = true;
    else if (word == "shift") accel.shift = true;
    else if (word == "super" || word == "meta" || word == "cmd" || word == "win") accel.super = true;
    else return cv::unexpected(AccelError{std::string(text)});
  }
  accel.key = ascii_upper(tokens.back());
  if (!valid_key_name(accel.key)) return cv::unexpected(AccelError{std::string(text)});
  return accel;
}

// Modifiers come out in one fixed order, whatever order was typed: "shift+win+n" becomes
// "Super+Shift+N". Equal accelerators thus have equal text, and parse reads it back to the same
// value.
std::string Accel::canonical() const {
  std::string out;
  if (super) out += "Super+";
  if (ctrl) out += "Ctrl+";
  if (alt) out += "Alt+";
  if (shift) out += "Shift+";
  return out + key;
}

cv::expected<void, std::string> require_modifier(const Accel& accel) {
  // Shift alone is not enough, since Shift+N is simply how a capital N is typed.
  if (accel.ctrl || accel.alt || accel.super) return {};
  return cv::unexpected(accel.canonical() + ": add Ctrl, Alt or Super so it does not steal normal typing");
}

std::string gnome_accel_text(const Accel& accel) {
  std::string out;
  if (accel.ctrl) out += "<Control>";
  if (accel.alt) out += "<Alt>";
  if (accel.shift) out += "<Shift>";
  if (accel.super) out += "<Super>";
  // Letters go in lower case and SPACE becomes "space", while F5 stays as it is; parse_gnome_accel
  // upper-cases the key again.
  if (accel.key.size() == 1) return out + ascii_lower(accel.key);
  if (accel.key == "SPACE") return out + "space";
  return out + accel.key;
}

std::optional<Accel> parse_gnome_accel(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n\f\v";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return std::nullopt;
  // first was found, so find_last_not_of finds something too and the length is at least 1.
  std::string_view rest = text.substr(first, text.find_last_not_of(blanks) - first + 1);
  Accel accel;
  while (!rest.empty() && rest.front() == '<') {
    const std::size_t close = rest.find('>');
    // close == 1 is the empty name "<>". For "<Super>n" close is 6, the name is the 5 characters
    // from 1, and "n" remains.
    if (close == std::string_view::npos || close == 1) return std::nullopt;
    const std::string name = ascii_lower(rest.substr(1, close - 1));
    if (name == "alt" || name == "mod1") accel.alt = true;
    else if (name == "ctrl" || name == "control" || name == "primary") accel.ctrl = true;
    else if (name == "shift") accel.shift = true;
    else if (name == "super" || name == "hyper" || name == "meta" || name == "mod4") accel.super = true;
    else return std::nullopt;
    rest.remove_prefix(close + 1);
  }
  // Only the outer blanks were trimmed: "<Super> n" leaves " n", which is no key name. A text of
  // modifiers alone leaves an empty key and is refused too.
  accel.key = ascii_upper(rest);
  if (!valid_key_name(accel.key)) return std::nullopt;
  return accel;
}

}  // namespace cv::platform
