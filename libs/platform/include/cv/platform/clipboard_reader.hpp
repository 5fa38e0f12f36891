// Reading the clipboard as the history records it: one file list, text or
// PNG picture, honouring the markers by which other programs ask clipboard
// managers to leave their content alone, within fixed caps.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cv/expected.hpp"
#include "cv/platform/clipboard.hpp"

namespace cv::platform {

// How a retry waits; tests pass one that records instead of sleeping.
using Sleeper = std::function<void(std::chrono::milliseconds)>;
void sleep_for_real(std::chrono::milliseconds duration);

// The marker format by which a program asks monitors to skip its content,
// and the value the program's own secrets carry under it (a password
// manager's hint says the same on X11).
inline constexpr std::string_view kExcludeMonitorFormatName = "ExcludeClipboardContentFromMonitorProcessing";
inline constexpr std::string_view kSecretMarkerValue = "secret";

// The registered formats the reader tests; 0 where registration failed, and
// a test of a format with id 0 is skipped.
struct ClipFormats {
  ClipFormat png = 0;                  // "PNG"
  ClipFormat exclude_monitor = 0;      // "ExcludeClipboardContentFromMonitorProcessing"
  ClipFormat viewer_ignore = 0;        // "Clipboard Viewer Ignore"
  ClipFormat can_include_history = 0;  // "CanIncludeInClipboardHistory"
  // Pictures in other types the image codec decodes, by their MIME names:
  // a JPEG is kept as it came, the others are made into a PNG.
  ClipFormat jpeg = 0;  // "image/jpeg"
  ClipFormat gif = 0;   // "image/gif"
  ClipFormat webp = 0;  // "image/webp"
  ClipFormat tiff = 0;  // "image/tiff"
  friend bool operator==(const ClipFormats&, const ClipFormats&) = default;
};

ClipFormats register_clipboard_formats(ClipboardService& clipboard);

struct ClipText {
  std::string text;  // UTF-8, exactly as read (not trimmed)
  friend bool operator==(const ClipText&, const ClipText&) = default;
};
struct ClipFiles {
  std::vector<std::string> paths;  // in clipboard order, never empty
  friend bool operator==(const ClipFiles&, const ClipFiles&) = default;
};
struct ClipImage {
  std::string mime;  // "image/png", or "image/jpeg" for a JPEG kept as it came
  Bytes bytes;
  friend bool operator==(const ClipImage&, const ClipImage&) = default;
};
using ClipContent = std::variant<ClipText, ClipFiles, ClipImage>;

// The caps, each checked before a block is copied.
struct ClipCaps {
  static constexpr std::size_t kMarker = 64;
  // A text of kTextUtf8 ASCII bytes is kTextUtf8 code units and its 0 unit.
  static constexpr std::size_t kTextBlock = 2'097'154;
  static constexpr std::size_t kTextUtf8 = 1'048'576;
  static constexpr std::size_t kPng = 10'485'760;
  static constexpr std::size_t kDib = 41'943'040;
  static constexpr std::size_t kFileList = 10'485'760;
};

// The open is tried this often, with this pause after every failed try.
inline constexpr int kReadOpenAttempts = 10;
inline constexpr std::chrono::milliseconds kReadOpenPause{25};
// A read that another program's copy overtook starts again this often, from
// the new owner's own targets.
inline constexpr int kConsistentReadAttempts = 4;

// Why a read gave no content.
enum class ClipSkip {
  Empty,     // nothing of a kind the history keeps, or a blank text
  Marked,    // the owner asked histories to leave it out
  TooLarge,  // over its cap
  BadImage,  // a picture that cannot be decoded or made into a PNG
  Held,      // the clipboard stayed held through every open attempt
  NoAnswer,  // the owner never answered
  Changing,  // overtaken by further copies on every attempt
};
// The reason's name as the log prints it: "Empty", "Marked", ...
std::string_view name(ClipSkip skip);

using ClipRead = cv::expected<ClipContent, ClipSkip>;

// Markers first (any of them: Marked), then a file list before a text before
// a registered PNG before a JPEG before a GIF, WebP or TIFF before a bitmap.
// A read during which another program took the clipboard over is thrown away
// and made again, so that what the markers were checked on is what is read;
// it is never answered unchecked.
ClipRead read_clipboard(ClipboardService& clipboard, const ClipFormats& formats, const Sleeper& sleep = sleep_for_real);

// Whether a text counts as one: something besides Unicode white space.
bool has_visible_text(std::string_view text);

}  // namespace cv::platform
