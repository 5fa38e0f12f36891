// The rules every version text goes through besides its order: which texts a
// page may send as a version, the release line a version belongs to, and when
// two texts name the same version.
#pragma once

#include <string>
#include <string_view>

#include "cv/runtimes/error.hpp"

namespace cv::runtimes {

// 1 to 80 bytes of ASCII letters, digits and "+-./@_", starting with a letter
// or digit, without "..": what may reach a version manager's command line.
// Otherwise Invalid "{text} is not a version".
Result<> check_version(std::string_view text);

// The first components of the version joined with "." (one for node, java and
// deno, two for the others); empty for rust, and when the version has fewer.
std::string release_line(std::string_view lang, std::string_view version);

// True when either text has no digits, or the components agree as far as the
// shorter list goes: "20.11" matches "v20.11.1".
bool versions_match(std::string_view a, std::string_view b);

}  // namespace cv::runtimes
