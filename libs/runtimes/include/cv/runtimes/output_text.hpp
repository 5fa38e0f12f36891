// What callers of the tool runner read out of a program's output: the tail
// that explains a failure, and the percentage a progress line shows.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace cv::runtimes {

// The last `n` non-blank lines of `text` (split at every LF and every CR),
// each without its trailing white space, joined with "\n".
std::string last_lines(std::string_view text, std::size_t n);

// The number right before the line's last "%" (blanks between allowed), when
// it parses and lies in 0..100.
std::optional<float> parse_percent(std::string_view line);

// Text without ASCII white space at its ends.
std::string_view trim(std::string_view s);
std::string_view trim_end(std::string_view s);

}  // namespace cv::runtimes
