/*
 * Places text, files or a picture on the clipboard, and reads a picture back as PNG. Calls take
 * the service's clipboard lock first and then, except for offer_text_to_paste_keys, open the
 * clipboard with retries, so writers within the program queue up while other programs are waited
 * for. Failures come back as text for the caller. Slow picture work is done outside the lock.
 */
#include "cv/platform/clipboard_writer.hpp"

#include <filesystem>
#include <mutex>
#include <vector>

#include "cv/imaging/decode.hpp"
#include "cv/imaging/encode.hpp"
#include "cv/platform/dropfiles.hpp"
#include "cv/platform/utf16.hpp"

namespace cv::platform {
namespace {

using Result = cv::expected<void, std::string>;

// Pauses only between attempts: n attempts make n - 1 pauses, and a failed last one returns null
// at once.
std::unique_ptr<OpenClipboard> open_for_writing(ClipboardService& clipboard, const Sleeper& sleep) {
  for (int attempt = 1;; ++attempt) {
    if (auto open = clipboard.try_open()) return open;
    if (attempt == kWriteOpenAttempts) return nullptr;
    sleep(kWriteOpenPause);
  }
}

cv::unexpected<std::string> failure(std::string_view text) { return cv::unexpected(std::string(text)); }

cv::unexpected<std::string> empty_failed(const SystemError& error) {
  return cv::unexpected(std::string(writer_text::kEmptyFailed) + std::to_string(error.code));
}

cv::unexpected<std::string> set_failed(const SystemError& error) {
  return cv::unexpected(std::string(writer_text::kSetFailed) + ": " + error.text);
}

// Where the name leads, links and dots resolved; none when it leads nowhere.
std::optional<std::string> final_path(const std::string& path) {
  std::error_code error;
  auto resolved = std::filesystem::canonical(std::filesystem::path(path), error);
  if (error) return std::nullopt;
  return resolved.string();
}

// A PNG goes as it is: made again from its pixels, a big photo took two
// seconds, came out larger and lost the depth of a 16-bit picture.
cv::expected<Bytes, std::string> as_png(std::span<const std::uint8_t> picture) {
  if (imaging::sniff(picture) == imaging::Format::Png) return Bytes(picture.begin(), picture.end());
  const auto image = imaging::decode(picture, imaging::Limits{});
  if (!image)
    return cv::unexpected(std::string(writer_text::kCannotDecode) + std::string(imaging::text(image.error())));
  auto png = imaging::encode_png(*image);
  if (!png) return failure(imaging::text(png.error()));
  return std::move(*png);
}

}  // namespace

Result write_clipboard_text(ClipboardService& clipboard, std::string_view text, const Sleeper& sleep) {
  return write_clipboard_text(clipboard, text, TextSensitivity::Plain, sleep);
}

Result write_clipboard_text(ClipboardService& clipboard, std::string_view text, TextSensitivity sensitivity,
                            const Sleeper& sleep) {
  std::lock_guard lock(clipboard.clipboard_lock());
  const auto open = open_for_writing(clipboard, sleep);
  if (!open) return failure(writer_text::kHeldByAnother);
  (void)open->empty();  // what it held goes in any case once the text is placed
  // The marker goes on before the text. If it cannot be registered or placed, the call ends here
  // and the secret is never put on the clipboard unmarked.
  if (sensitivity == TextSensitivity::Secret) {
    const ClipFormat marker = clipboard.register_format(kExcludeMonitorFormatName);
    if (marker == 0 || !open->set_block(marker, Bytes(kSecretMarkerValue.begin(), kSecretMarkerValue.end())))
      return failure(writer_text::kCouldNotPlaceText);
  }
  if (!open->set_block(kUnicodeTextFormat, utf16_bytes_nul(utf8_to_utf16(text))))
    return failure(writer_text::kCouldNotPlaceText);
  return {};
}

// Does not open the clipboard itself; the service makes the offer under the same lock as the
// writers, and its error text is passed on.
Result offer_text_to_paste_keys(ClipboardService& clipboard, std::string_view text) {
  std::lock_guard lock(clipboard.clipboard_lock());
  if (auto offered = clipboard.offer_text_to_paste_keys(text); !offered) return failure(offered.error().text);
  return {};
}

Result write_clipboard_files(ClipboardService& clipboard, std::span<const std::string> paths, const Sleeper& sleep) {
  std::lock_guard lock(clipboard.clipboard_lock());
  const auto open = open_for_writing(clipboard, sleep);
  if (!open) return failure(writer_text::kHeldByAnother);
  // Names are resolved before the clipboard is emptied. If none leads anywhere, the call fails and
  // what the clipboard held stays; if only some do, the others are left out without an error.
  std::vector<std::u16string> names;
  std::string text;
  for (const auto& path : paths)
    if (const auto resolved = final_path(path)) {
      names.push_back(utf8_to_utf16(*resolved));
      // The separator goes before each path but the first, so /a and /b give "/a\n/b" with no line
      // break at the end.
      text += (text.empty() ? "" : "\n") + *resolved;
    }
  if (names.empty()) return failure(writer_text::kNotConvertible);
  if (const auto emptied = open->empty(); !emptied) return empty_failed(emptied.error());
  // The file list is placed first; if the text after it fails, the call reports an error although
  // the list is already there.
  if (const auto placed = open->set_block(kFileListFormat, make_dropfiles(names)); !placed)
    return set_failed(placed.error());
  // As file managers do: a program that takes only text (a terminal) gets the paths.
  if (const auto placed = open->set_block(kUnicodeTextFormat, utf16_bytes_nul(utf8_to_utf16(text))); !placed)
    return set_failed(placed.error());
  return {};
}

Result write_clipboard_image(ClipboardService& clipboard, std::span<const std::uint8_t> picture, const Sleeper& sleep) {
  // Decoding and encoding a big picture takes time, so it is done before the lock is taken. A
  // picture that can't be converted thus leaves the clipboard untouched.
  auto png = as_png(picture);
  if (!png) return cv::unexpected(std::move(png.error()));

  std::lock_guard lock(clipboard.clipboard_lock());
  const auto open = open_for_writing(clipboard, sleep);
  if (!open) return failure(writer_text::kHeldByAnother);
  if (const auto emptied = open->empty(); !emptied) return empty_failed(emptied.error());
  const ClipFormat png_format = clipboard.register_format("PNG");
  if (png_format == 0) return failure(writer_text::kCannotRegisterPng);
  if (const auto placed = open->set_block(png_format, std::move(*png)); !placed) return set_failed(placed.error());
  return {};
}

// Tells "no picture" from "failed": an empty optional means the clipboard was held, had no picture
// or had one that did not decode, while an error means that a decoded picture could not be made
// into a PNG.
cv::expected<std::optional<Bytes>, std::string> read_clipboard_image_png(ClipboardService& clipboard,
                                                                         const Sleeper& sleep) {
  // Declared outside the block below, so that the lock and the open clipboard are let go before
  // the slow encoding starts.
  std::optional<imaging::Image> image;
  {
    std::lock_guard lock(clipboard.clipboard_lock());
    const auto open = open_for_writing(clipboard, sleep);
    if (!open) return std::optional<Bytes>();
    const ClipFormat png_format = clipboard.register_format("PNG");
    if (png_format != 0 && open->is_format_available(png_format)) {
      if (const auto block = open->read_block(png_format, ClipCaps::kDib))
        if (auto decoded = imaging::decode(*block, imaging::Limits{})) image = std::move(*decoded);
    } else if (open->is_format_available(kDibFormat)) {
      if (const auto block = open->read_block(kDibFormat, ClipCaps::kDib))
        if (auto decoded = imaging::decode_dib(*block, imaging::Limits{})) image = std::move(*decoded);
    }
  }
  if (!image) return std::optional<Bytes>();
  // Four bytes a pixel, counted in 64 bits: 40000 x 30000 pixels need 4,800,000,000 bytes, more
  // than 32 bits hold.
  const std::uint64_t bytes = std::uint64_t{image->width} * 4 * image->height;
  // Too few bytes is an error, while surplus ones are cut off, so the encoder gets exactly width x
  // height pixels. A 2 x 2 picture needs 16 bytes: 12 fail, 20 are trimmed.
  if (bytes > image->rgba.size()) return failure(writer_text::kWrongSize);
  image->rgba.resize(bytes);
  auto png = imaging::encode_png(*image);
  if (!png) return failure(imaging::text(png.error()));
  return std::optional<Bytes>(std::move(*png));
}

}  // namespace cv::platform
