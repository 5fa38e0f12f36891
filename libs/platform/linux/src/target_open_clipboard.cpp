/*
 * Answers format questions and block reads for a desktop whose clipboard offers named targets.
 * read_block has read_unchecked pick a target with has(), fetch its bytes with convert() and
 * reshape them into UTF-16 text, a file list or a DIB. Formats other than these fixed three go by
 * their registered name, with PNG and the exclude marker mapped to other targets. The derived
 * class supplies has(), convert() and registered_name().
 */
#include "target_open_clipboard.hpp"

#include <vector>

#include "cv/platform/clipboard_reader.hpp"
#include "cv/platform/dropfiles.hpp"
#include "cv/platform/utf16.hpp"

namespace cv::platform::linux_desktop {
namespace {

// A DIB is a BMP file without this leading header, so a read strips it and asks for that much
// more.
constexpr std::size_t kBmpFileHeader = 14;

}  // namespace

bool TargetOpenClipboard::is_format_available(ClipFormat format) {
  if (format == kUnicodeTextFormat) return text_target().has_value();
  if (format == kFileListFormat) return has(kGnomeCopiedFiles) || has(kUriList);
  if (format == kDibFormat) return has(kImageBmp);
  const std::string name = registered_name(format);
  if (name.empty()) return false;
  if (name == "PNG") return has(kImagePng);
  // A source that does not offer the marker by name can still ask to be excluded through the
  // password manager hint.
  if (name == kExcludeMonitorFormatName && !has(name)) return password_hint_says_secret();
  return has(name);
}

std::optional<Bytes> TargetOpenClipboard::read_block(ClipFormat format, std::size_t cap) {
  auto block = read_unchecked(format, cap);
  // Reshaping can grow the data after convert() applied its cap, so the finished block is measured
  // again; an empty one counts as none.
  if (!block || block->empty() || block->size() > cap) return std::nullopt;
  return block;
}

std::optional<std::string_view> TargetOpenClipboard::text_target() {
  for (const std::string_view target : text_targets_)
    if (has(target)) return target;
  return std::nullopt;
}

std::optional<Bytes> TargetOpenClipboard::read_text(std::size_t cap) {
  const auto target = text_target();
  // A cap below 2 has no room for the 0 unit, and cap / 2 - 1 would wrap around.
  if (!target || cap < 2) return std::nullopt;
  // Each code unit comes from at most three UTF-8 bytes or one Latin-1
  // byte; the 0 unit is ours.
  const std::size_t units = cap / 2 - 1;
  std::string type;
  // With a cap of 100, units is 49: up to 49 bytes are asked of kString or 147 of the others, and
  // 49 units with the closing 0 fill the 100 bytes. 147 ASCII bytes would become 296, which
  // read_block then rejects.
  const auto bytes = convert(*target, *target == kString ? units : units * 3, *target == kText ? &type : nullptr);
  if (!bytes) return std::nullopt;
  // An answer to TEXT names its encoding by its type.
  const auto encoding = encoding_of(*target == kText ? std::string_view(type) : *target, *bytes);
  if (!encoding) return std::nullopt;
  const std::string text = *encoding == TextEncoding::Latin1
                               ? latin1_to_utf8(*bytes)
                               : std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  return utf16_bytes_nul(utf8_to_utf16(text));
}

bool TargetOpenClipboard::password_hint_says_secret() {
  if (!has(kPasswordManagerHint)) return false;
  const auto hint = convert(kPasswordManagerHint, ClipCaps::kMarker, nullptr);
  return hint && std::string_view(reinterpret_cast<const char*>(hint->data()), hint->size()) == kSecretMarkerValue;
}

std::optional<Bytes> TargetOpenClipboard::read_unchecked(ClipFormat format, std::size_t cap) {
  if (format == kUnicodeTextFormat) return read_text(cap);
  if (format == kFileListFormat) {
    const bool copied = has(kGnomeCopiedFiles);
    const auto text = convert(copied ? kGnomeCopiedFiles : kUriList, cap, nullptr);
    if (!text) return std::nullopt;
    const std::string_view view(reinterpret_cast<const char*>(text->data()), text->size());
    std::vector<std::u16string> names;
    for (const auto& path : copied ? paths_of_copied_files(view) : paths_of_uri_list(view))
      names.push_back(utf8_to_utf16(path));
    return make_dropfiles(names);
  }
  if (format == kDibFormat) {
    auto bmp = convert(kImageBmp, cap + kBmpFileHeader, nullptr);
    if (!bmp || bmp->size() < kBmpFileHeader || (*bmp)[0] != 'B' || (*bmp)[1] != 'M') return std::nullopt;
    return Bytes(bmp->begin() + kBmpFileHeader, bmp->end());
  }
  const std::string name = registered_name(format);
  if (name.empty()) return std::nullopt;
  if (name == "PNG") return convert(kImagePng, cap, nullptr);
  if (name == kExcludeMonitorFormatName && !has(name))
    return has(kPasswordManagerHint) ? convert(kPasswordManagerHint, cap, nullptr) : std::nullopt;
  return has(name) ? convert(name, cap, nullptr) : std::nullopt;
}

}  // namespace cv::platform::linux_desktop
