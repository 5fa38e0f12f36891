/*
 * Names the program that owns the clipboard by the file name of its image path, less the
 * extension. A missing, empty or overlong path gives none.
 */
#include "cv/platform/clipboard_owner.hpp"

#include "cv/platform/utf16.hpp"

namespace cv::platform {
namespace {

// The owner's path is asked for with room for 1024 units, its 0 unit included.
constexpr std::size_t kLongestPath = 1023;

}  // namespace

std::optional<std::string> program_stem(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // These name a directory or nothing at all, not a program.
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  // Only the last extension goes, so "foo.tar.gz" gives "foo.tar"; a leading dot starts the name,
  // so ".foo" stays whole.
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

std::optional<std::string> clipboard_owner_app(ClipboardService& clipboard) {
  const auto path = clipboard.owner_image_path();
  if (!path || path->empty() || path->size() > kLongestPath) return std::nullopt;
  return program_stem(utf16_to_utf8(*path));
}

}  // namespace cv::platform
