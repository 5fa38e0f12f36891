// The desktop's settings through the gsettings program (found on the search
// path), and the text forms its answers and values take: GVariant lists and
// strings, and the command line a desktop keybinding runs.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cv/expected.hpp"

namespace cv::platform {

// Runs gsettings with these arguments (no shell between) and answers its
// standard output, trimmed; a start failure answers its own text, an exit
// status other than 0 "gsettings {args}: {standard error}". Output that is
// not UTF-8 has its bad bytes replaced.
cv::expected<std::string, std::string> run_gsettings(std::span<const std::string> args);

cv::expected<std::string, std::string> gsettings_get(std::string_view schema, std::string_view key);
cv::expected<void, std::string> gsettings_set(std::string_view schema, std::string_view key, std::string_view value);
cv::expected<void, std::string> gsettings_reset_recursively(std::string_view schema);
cv::expected<std::string, std::string> gsettings_list_recursively(std::string_view schema);

// The items of a printed string list ("@as []", "['a', 'b']"), unquoted.
std::vector<std::string> parse_gsettings_list(std::string_view text);
// Every run between single quotes, a backslash taking the next character
// literally; a run still open at the end counts.
std::vector<std::string> quoted_strings(std::string_view text);
// A GVariant string: 'it''s' written as 'it\'s', backslashes doubled.
std::string gvariant_quote(std::string_view text);
// A GVariant string list: ['a', 'b'], or [] when empty.
std::string gvariant_list(std::span<const std::string> items);
// Words quoted for a POSIX shell, joined with blanks.
std::string shell_join(std::span<const std::string> words);

}  // namespace cv::platform
