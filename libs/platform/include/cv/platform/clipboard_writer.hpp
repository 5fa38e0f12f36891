// Putting history entries back on the clipboard, and reading its picture as
// PNG for the notes. Each operation holds the service's clipboard_lock while
// it talks to the clipboard; decoding and encoding happen outside it.
// Failures are the texts users see as the command's message.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cv/expected.hpp"
#include "cv/platform/clipboard.hpp"
#include "cv/platform/clipboard_reader.hpp"

namespace cv::platform {

// The open is tried this often, pausing after each failed try but the last.
inline constexpr int kWriteOpenAttempts = 6;
inline constexpr std::chrono::milliseconds kWriteOpenPause{5};

namespace writer_text {
inline constexpr std::string_view kHeldByAnother =
    "The native clipboard is not accessible due to being held by another party.";
inline constexpr std::string_view kCouldNotPlaceText = "Could not place the specified text to the clipboard";
// Sic: the texts are the clipboard access's own.
inline constexpr std::string_view kNotConvertible =
    "The image or the text that was about the be transferred to/from the clipboard could not be converted to the "
    "appropriate format.";
inline constexpr std::string_view kEmptyFailed = "Failed to empty the clipboard. Got error code: ";
inline constexpr std::string_view kSetFailed = "SetClipboardData failed with error";
inline constexpr std::string_view kCannotRegisterPng = "Cannot register PNG clipboard format.";
inline constexpr std::string_view kCannotDecode = "cannot decode image: ";
inline constexpr std::string_view kWrongSize = "clipboard picture has the wrong size";
}  // namespace writer_text

// Whether a text the program writes may be kept by clipboard histories.
enum class TextSensitivity { Plain, Secret };

// The clipboard afterwards holds this text only (an empty text too). A
// secret also carries the marker that asks histories (ours included) to
// leave it out; it is placed before the text, so the text is never offered
// without it, and a marker that cannot be placed fails the write.
cv::expected<void, std::string> write_clipboard_text(ClipboardService& clipboard, std::string_view text,
                                                     const Sleeper& sleep = sleep_for_real);
cv::expected<void, std::string> write_clipboard_text(ClipboardService& clipboard, std::string_view text,
                                                     TextSensitivity sensitivity,
                                                     const Sleeper& sleep = sleep_for_real);

// Before a text is pasted with the keys: where they read another selection
// than the clipboard (X11's PRIMARY in terminals), the text is offered there
// as well. Fails with the platform's text.
cv::expected<void, std::string> offer_text_to_paste_keys(ClipboardService& clipboard, std::string_view text);

// The clipboard afterwards holds the list as a file list, each path in the
// final form the file system gives it, and as a text of those paths, one a
// line; paths that no longer resolve are left out, and a list of which none
// resolves is refused.
cv::expected<void, std::string> write_clipboard_files(ClipboardService& clipboard, std::span<const std::string> paths,
                                                      const Sleeper& sleep = sleep_for_real);

// The picture file's bytes (told by signature) decoded and placed as PNG.
cv::expected<void, std::string> write_clipboard_image(ClipboardService& clipboard,
                                                      std::span<const std::uint8_t> picture,
                                                      const Sleeper& sleep = sleep_for_real);

// The clipboard's picture as PNG (a registered PNG preferred, else the
// bitmap); none when the clipboard holds no readable picture or cannot be
// opened.
cv::expected<std::optional<Bytes>, std::string> read_clipboard_image_png(ClipboardService& clipboard,
                                                                         const Sleeper& sleep = sleep_for_real);

}  // namespace cv::platform
