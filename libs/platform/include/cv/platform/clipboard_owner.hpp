// Which application put the clipboard's content there, by the file stem of
// its program.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cv/platform/clipboard.hpp"

namespace cv::platform {

// The last component of a path without the part from its last dot on; a
// name whose only dot is its first character stays whole (/usr/bin/xclip
// gives xclip, archive.tar.gz gives archive.tar, .profile stays .profile).
// None for a path without a last component.
std::optional<std::string> program_stem(std::string_view path);

// The stem of the owner's program; none when there is no owner, it cannot
// be told, or its path is longer than 1023 UTF-16 units.
std::optional<std::string> clipboard_owner_app(ClipboardService& clipboard);

}  // namespace cv::platform
