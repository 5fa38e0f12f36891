#include "cv/platform/clipboard_reader.hpp"

#include <thread>

#include "cv/imaging/decode.hpp"
#include "cv/imaging/encode.hpp"
#include "cv/platform/dib.hpp"
#include "cv/platform/dropfiles.hpp"
#include "cv/platform/utf16.hpp"
#include "cv/utf8.hpp"
#include "little_endian.hpp"

namespace cv::platform {
namespace {

bool available(OpenClipboard& open, ClipFormat format) { return format != 0 && open.is_format_available(format); }

bool is_marked(OpenClipboard& open, const ClipFormats& formats) {
  if (available(open, formats.exclude_monitor) || available(open, formats.viewer_ignore)) return true;
  if (!available(open, formats.can_include_history)) return false;
  // Only an explicit 0 forbids; a short, long or unreadable block says nothing.
  const auto block = open.read_block(formats.can_include_history, ClipCaps::kMarker);
  return block && block->size() >= 4 && u32(*block, 0) == 0;
}

std::optional<ClipFiles> read_files(OpenClipboard& open) {
  if (!open.is_format_available(kFileListFormat)) return std::nullopt;
  const auto block = open.read_block(kFileListFormat, ClipCaps::kFileList);
  if (!block) return std::nullopt;
  const auto names = read_dropfiles(*block);
  if (!names) return std::nullopt;
  ClipFiles files;
  for (const auto& name : *names)
    if (!name.empty()) files.paths.push_back(utf16_to_utf8(name));
  if (files.paths.empty()) return std::nullopt;
  return files;
}

std::optional<ClipText> read_text(OpenClipboard& open) {
  if (!open.is_format_available(kUnicodeTextFormat)) return std::nullopt;
  const auto block = open.read_block(kUnicodeTextFormat, ClipCaps::kTextBlock);
  if (!block) return std::nullopt;
  std::u16string units = utf16_units(*block);
  if (const auto nul = units.find(u'\0'); nul != std::u16string::npos) units.resize(nul);
  std::string text = utf16_to_utf8(units);
  if (text.size() > ClipCaps::kTextUtf8 || !has_visible_text(text)) return std::nullopt;
  return ClipText{std::move(text)};
}

std::optional<ClipImage> read_png(OpenClipboard& open, const ClipFormats& formats) {
  if (!available(open, formats.png)) return std::nullopt;
  auto block = open.read_block(formats.png, ClipCaps::kPng);
  if (!block) return std::nullopt;
  return ClipImage{"image/png", std::move(*block)};
}

// The bitmap's one chance: what fails here answers none, not the next kind.
std::optional<ClipContent> read_dib(OpenClipboard& open) {
  if (!open.is_format_available(kDibFormat)) return std::nullopt;
  const auto dib = open.read_block(kDibFormat, ClipCaps::kDib);
  if (!dib) return std::nullopt;
  const auto bmp = dib_to_bmp(*dib);
  if (!bmp) return std::nullopt;
  const auto image = imaging::decode(*bmp, imaging::Limits{});
  if (!image) return std::nullopt;
  auto png = imaging::encode_png(*image);
  if (!png || png->size() > ClipCaps::kPng) return std::nullopt;
  return ClipImage{"image/png", std::move(*png)};
}

// Unicode's White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

}  // namespace

void sleep_for_real(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

ClipFormats register_clipboard_formats(ClipboardService& clipboard) {
  ClipFormats formats;
  formats.png = clipboard.register_format("PNG");
  formats.exclude_monitor = clipboard.register_format(kExcludeMonitorFormatName);
  formats.viewer_ignore = clipboard.register_format("Clipboard Viewer Ignore");
  formats.can_include_history = clipboard.register_format("CanIncludeInClipboardHistory");
  return formats;
}

bool has_visible_text(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const int length = utf8::sequence_length(text, i);
    if (length <= 0) return true;  // not white space at any rate
    const auto lead = static_cast<unsigned char>(text[i]);
    char32_t c = lead;
    if (length > 1) {
      c = lead & (0xff >> (length + 1));
      for (int k = 1; k < length; ++k)
        c = c << 6 | (static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]) & 0x3f);
    }
    if (!is_white_space(c)) return true;
    i += static_cast<std::size_t>(length);
  }
  return false;
}

std::optional<ClipContent> read_clipboard(ClipboardService& clipboard, const ClipFormats& formats,
                                          const Sleeper& sleep) {
  std::unique_ptr<OpenClipboard> open;
  for (int attempt = 0; attempt < kReadOpenAttempts && !open; ++attempt) {
    open = clipboard.try_open();
    if (!open) sleep(kReadOpenPause);
  }
  if (!open) return std::nullopt;
  if (is_marked(*open, formats)) return std::nullopt;
  if (auto files = read_files(*open)) return ClipContent(std::move(*files));
  if (auto text = read_text(*open)) return ClipContent(std::move(*text));
  if (auto png = read_png(*open, formats)) return ClipContent(std::move(*png));
  return read_dib(*open);
}

}  // namespace cv::platform
