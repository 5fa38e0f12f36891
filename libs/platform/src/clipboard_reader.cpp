/*
 * Takes one consistent snapshot of the clipboard and returns it as files, text or a picture, or
 * else as the reason for finding nothing. read_clipboard opens the clipboard with retries, lets an
 * OpenRead try the kinds in order of preference, and starts again if the content changed
 * meanwhile. The ids come from register_clipboard_formats, which has to run first. Pictures are
 * passed on as they came if PNG or JPEG, and are otherwise re-encoded as PNG.
 */
#include "cv/platform/clipboard_reader.hpp"

#include <algorithm>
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

// Id 0 marks a format that could not be registered, and must not be asked for.
bool available(OpenClipboard& open, ClipFormat format) { return format != 0 && open.is_format_available(format); }

// For the first two marks their mere presence is enough; the third counts by its value, so its
// block has to be read.
bool is_marked(OpenClipboard& open, const ClipFormats& formats) {
  if (available(open, formats.exclude_monitor) || available(open, formats.viewer_ignore)) return true;
  if (!available(open, formats.can_include_history)) return false;
  // Only an explicit 0 forbids; a short, long or unreadable block says nothing.
  const auto block = open.read_block(formats.can_include_history, ClipCaps::kMarker);
  return block && block->size() >= 4 && u32(*block, 0) == 0;
}

// One read of an open clipboard, kind after kind. A kind that fails is
// treated as absent and the next is tried; why it failed is kept, so that a
// read that finds nothing says the gravest reason.
class OpenRead {
 public:
  OpenRead(OpenClipboard& open, const ClipFormats& formats) : open_(open), formats_(formats) {}

  // Marks come first, so that marked content is never read. Files go before text because a file
  // list is often accompanied by its paths as text, as write_clipboard_files does, and would
  // otherwise be taken for plain text. Pictures that can be kept unchanged go before those that
  // need converting.
  ClipRead read() {
    if (is_marked(open_, formats_)) return cv::unexpected(ClipSkip::Marked);
    if (auto files = read_files()) return ClipContent(std::move(*files));
    if (auto text = read_text()) return ClipContent(std::move(*text));
    if (auto png = read_picture(formats_.png, "image/png")) return ClipContent(std::move(*png));
    if (auto jpeg = read_picture(formats_.jpeg, "image/jpeg")) return ClipContent(std::move(*jpeg));
    for (const ClipFormat other : {formats_.gif, formats_.webp, formats_.tiff})
      if (auto png = read_as_png(other)) return ClipContent(std::move(*png));
    if (auto png = read_dib()) return ClipContent(std::move(*png));
    // Faults are looked at only after all kinds have failed: a block that failed on the way does
    // not matter once another kind was read. An owner that gives no answer outranks whatever was
    // noted.
    if (open_.fault() == OpenClipboard::Fault::NoAnswer) return cv::unexpected(ClipSkip::NoAnswer);
    if (open_.fault() == OpenClipboard::Fault::TooLarge) found_ = std::max(found_, ClipSkip::TooLarge);
    return cv::unexpected(found_);
  }

 private:
  // The gravest of Empty, TooLarge and BadImage seen.
  void note(ClipSkip skip) { found_ = std::max(found_, skip); }

  std::optional<ClipFiles> read_files() {
    if (!open_.is_format_available(kFileListFormat)) return std::nullopt;
    const auto block = open_.read_block(kFileListFormat, ClipCaps::kFileList);
    if (!block) return std::nullopt;
    const auto names = read_dropfiles(*block);
    if (!names) return std::nullopt;
    ClipFiles files;
    for (const auto& name : *names)
      if (!name.empty()) files.paths.push_back(utf16_to_utf8(name));
    // A list holding only empty names counts as no files, and the text is tried next.
    if (files.paths.empty()) return std::nullopt;
    return files;
  }

  std::optional<ClipText> read_text() {
    if (!open_.is_format_available(kUnicodeTextFormat)) return std::nullopt;
    const auto block = open_.read_block(kUnicodeTextFormat, ClipCaps::kTextBlock);
    if (!block) return std::nullopt;
    std::u16string units = utf16_units(*block);
    // The block may be larger than its text; what follows the first 0 unit is not part of it.
    if (const auto nul = units.find(u'\0'); nul != std::u16string::npos) units.resize(nul);
    std::string text = utf16_to_utf8(units);
    // The cap on the block does not bound the result: a unit of 2 bytes can become 3 bytes of
    // UTF-8, as the euro sign does.
    if (text.size() > ClipCaps::kTextUtf8) {
      note(ClipSkip::TooLarge);
      return std::nullopt;
    }
    // Text of white space alone is treated as absent, so a picture lying beside it still gets its
    // turn.
    if (!has_visible_text(text)) return std::nullopt;
    return ClipText{std::move(text)};
  }

  // A picture kept as it came.
  std::optional<ClipImage> read_picture(ClipFormat format, std::string_view mime) {
    if (!available(open_, format)) return std::nullopt;
    // One cap serves PNG and JPEG alike, as both are kept without being decoded.
    auto block = open_.read_block(format, ClipCaps::kPng);
    if (!block) return std::nullopt;
    return ClipImage{std::string(mime), std::move(*block)};
  }

  std::optional<ClipImage> png_of(const Bytes& picture) {
    const auto image = imaging::decode(picture, imaging::Limits{});
    if (!image) {
      note(ClipSkip::BadImage);
      return std::nullopt;
    }
    auto png = imaging::encode_png(*image);
    if (!png) {
      note(ClipSkip::BadImage);
      return std::nullopt;
    }
    // The input's cap says little about the output: a small compressed picture can grow when made
    // into a PNG.
    if (png->size() > ClipCaps::kPng) {
      note(ClipSkip::TooLarge);
      return std::nullopt;
    }
    return ClipImage{"image/png", std::move(*png)};
  }

  // A picture of another type the codec decodes, made into a PNG.
  std::optional<ClipImage> read_as_png(ClipFormat format) {
    if (!available(open_, format)) return std::nullopt;
    // The source may be as large as a DIB; the PNG made from it is held to its own cap in png_of.
    const auto block = open_.read_block(format, ClipCaps::kDib);
    if (!block) return std::nullopt;
    return png_of(*block);
  }

  std::optional<ClipImage> read_dib() {
    if (!open_.is_format_available(kDibFormat)) return std::nullopt;
    const auto dib = open_.read_block(kDibFormat, ClipCaps::kDib);
    if (!dib) return std::nullopt;
    // A DIB lacks the file header that a BMP decoder starts from, so it is given one first.
    const auto bmp = dib_to_bmp(*dib);
    if (!bmp) {
      note(ClipSkip::BadImage);
      return std::nullopt;
    }
    return png_of(*bmp);
  }

  // Both are borrowed: the object must not outlive the open clipboard, and serves for a single
  // read because found_ is not reset.
  OpenClipboard& open_;
  const ClipFormats& formats_;
  ClipSkip found_ = ClipSkip::Empty;
};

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
  formats.jpeg = clipboard.register_format("image/jpeg");
  formats.gif = clipboard.register_format("image/gif");
  formats.webp = clipboard.register_format("image/webp");
  formats.tiff = clipboard.register_format("image/tiff");
  return formats;
}

std::string_view name(ClipSkip skip) {
  switch (skip) {
    case ClipSkip::Empty: return "Empty";
    case ClipSkip::Marked: return "Marked";
    case ClipSkip::TooLarge: return "TooLarge";
    case ClipSkip::BadImage: return "BadImage";
    case ClipSkip::Held: return "Held";
    case ClipSkip::NoAnswer: return "NoAnswer";
    case ClipSkip::Changing: return "Changing";
  }
  // Reached only by a value outside the enumeration; the switch has no default, so compilers can
  // warn of a new enumerator left out.
  return "Empty";
}

// Stops at the first character that is not white space, so long text is rarely walked to its end.
// Empty text gives false. Zero-width characters such as U+200B lack the White_Space property and
// count as visible here.
bool has_visible_text(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const int length = utf8::sequence_length(text, i);
    if (length <= 0) return true;  // not white space at any rate
    const auto lead = static_cast<unsigned char>(text[i]);
    char32_t c = lead;
    if (length > 1) {
      // Keeps the payload bits of the lead byte. For E3 80 80 the mask is 0xFF >> 4 = 0x0F,
      // leaving 3; two shifts by 6 give U+3000, the ideographic space.
      c = lead & (0xff >> (length + 1));
      for (int k = 1; k < length; ++k)
        c = c << 6 | (static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]) & 0x3f);
    }
    if (!is_white_space(c)) return true;
    i += static_cast<std::size_t>(length);
  }
  return false;
}

// Two nested retries: the inner one waits for another program to let go of the clipboard, the
// outer one repeats a read during which the content changed. Failing to open ends the whole call
// with Held, not just the round.
ClipRead read_clipboard(ClipboardService& clipboard, const ClipFormats& formats, const Sleeper& sleep) {
  for (int read = 0; read < kConsistentReadAttempts; ++read) {
    std::unique_ptr<OpenClipboard> open;
    for (int attempt = 0; attempt < kReadOpenAttempts && !open; ++attempt) {
      open = clipboard.try_open();
      if (!open) sleep(kReadOpenPause);
    }
    if (!open) return cv::unexpected(ClipSkip::Held);
    ClipRead content = OpenRead(*open, formats).read();
    // A skip reason is held to the same test as content, since it too may describe a mix of old
    // and new. The open clipboard is destroyed at the end of the round, before the next try_open.
    if (!open->changed_since_open()) return content;
  }
  return cv::unexpected(ClipSkip::Changing);
}

}  // namespace cv::platform
