/*
 * Converts between clipboard bytes and the program's paths and text, without any X calls. Going
 * out, file_uri escapes one path, and uri_list and copied_files join the results; coming in,
 * path_of_file_uri undoes the escaping for both list readers. For text, encoding_of picks the
 * decoding from the target name, and the Latin-1 pair converts in both directions.
 */
#include "cv/platform/linux/x11_targets.hpp"

namespace cv::platform::linux_desktop {
namespace {

bool unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/';
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A CR before the newline is dropped, and a final newline adds no empty line: "a\r\nb\n" gives "a"
// and "b".
template <class F>
void for_each_line(std::string_view text, F f) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    f(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

std::string file_uri(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes, not characters, are escaped: a space becomes %20 and a UTF-8 é becomes %C3%A9. The
    // slash stays as it is.
    if (unreserved(byte)) {
      uri += c;
    } else {
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 0xf];
    }
  }
  return uri;
}

std::optional<std::string> path_of_file_uri(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (uri.size() < kScheme.size() || uri.substr(0, kScheme.size()) != kScheme) return std::nullopt;
  uri.remove_prefix(kScheme.size());
  const std::size_t slash = uri.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = uri.substr(0, slash);
  // An empty host and "localhost" both mean this machine; with another name the path would be
  // looked up on the wrong computer.
  if (!host.empty() && host != "localhost") return std::nullopt;
  uri.remove_prefix(slash);
  std::string path;
  for (std::size_t i = 0; i < uri.size(); ++i) {
    if (uri[i] == '\0') return std::nullopt;  // no path holds one, raw or escaped
    if (uri[i] != '%') {
      path += uri[i];
      continue;
    }
    // Both digits must be present: "%4" at the end is refused, "%41" becomes "A".
    if (i + 2 >= uri.size()) return std::nullopt;
    const int high = hex_digit(uri[i + 1]), low = hex_digit(uri[i + 2]);
    if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
    path += static_cast<char>(high << 4 | low);
    i += 2;
  }
  return path;
}

std::vector<std::string> paths_of_uri_list(std::string_view text) {
  std::vector<std::string> paths;
  for_each_line(text, [&](std::string_view line) {
    if (line.empty() || line.front() == '#') return;
    // An entry that is no local file URI is skipped and the others still count.
    if (auto path = path_of_file_uri(line)) paths.push_back(std::move(*path));
  });
  return paths;
}

std::vector<std::string> paths_of_copied_files(std::string_view text) {
  const std::size_t end = text.find('\n');
  std::string_view action = text.substr(0, end);
  if (!action.empty() && action.back() == '\r') action.remove_suffix(1);
  // Copy and cut yield the same paths; the action is not passed on to the caller.
  if ((action != "copy" && action != "cut") || end == std::string_view::npos) return {};
  return paths_of_uri_list(text.substr(end + 1));
}

std::optional<TextEncoding> encoding_of(std::string_view type, std::span<const std::uint8_t> bytes) {
  if (type == kUtf8String || type == kTextPlainUtf8 || type == kTextPlain) return TextEncoding::Utf8;
  if (type == kString) return TextEncoding::Latin1;
  if (type == kCompoundText) {
    // Compound text starts out as Latin-1 and switches character sets through ESC (0x1b) or CSI
    // (0x9b); without either byte it can be read as Latin-1.
    for (const std::uint8_t b : bytes)
      if (b == 0x1b || b == 0x9b) return std::nullopt;
    return TextEncoding::Latin1;
  }
  return std::nullopt;
}

std::string latin1_to_utf8(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (const std::uint8_t b : bytes) {
    if (b < 0x80) {
      text += static_cast<char>(b);
    } else {
      // Two bytes cover 0x80 to 0xff: 0xe9 becomes 0xc3 0xa9.
      text += static_cast<char>(0xc0 | (b >> 6));
      text += static_cast<char>(0x80 | (b & 0x3f));
    }
  }
  return text;
}

std::optional<std::string> utf8_to_latin1(std::string_view text) {
  std::string latin1;
  latin1.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      latin1 += text[i];
    } else if ((b == 0xc2 || b == 0xc3) && i + 1 < text.size() &&
               (static_cast<unsigned char>(text[i + 1]) & 0xc0) == 0x80) {
      // Lead bytes 0xc2 and 0xc3 span U+0080 to U+00FF, so 0xc3 0xa9 gives 0xe9. ++i consumes the
      // second byte.
      latin1 += static_cast<char>(((b & 0x03) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3f));
    } else {
      return std::nullopt;
    }
  }
  return latin1;
}

std::string uri_list(std::span<const std::string> paths) {
  std::string text;
  for (const auto& path : paths) text += file_uri(path) + "\r\n";
  return text;
}

std::string copied_files(std::span<const std::string> paths) {
  std::string text = "copy";
  // The newline goes before each URI, so the text ends without one.
  for (const auto& path : paths) text += "\n" + file_uri(path);
  return text;
}

}  // namespace cv::platform::linux_desktop
