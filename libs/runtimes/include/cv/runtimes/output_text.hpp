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

// What a failed program's output says of its failure, at most `n` lines:
// the program's own error line first (the first line anywhere that starts
// with "error" or "fatal", or with one word and then one of them, as "mise
// ERROR ..." does; any case), then the last other lines before a backtrace
// ("stack backtrace:", "Stack backtrace:", "Backtrace:") begins. Without an
// error line, `last_lines` of the text before the backtrace.
std::string failure_text(std::string_view text, std::size_t n);

// How far a progress line's byte counts have come, in per cent: the last
// "done/total unit" ("3.3/25.2 MB") or "done unit/total unit" ("3.30
// MiB/25.20 MiB", blanks around "/" allowed) with units B, kB, KB, KiB, MB,
// MiB, GB, GiB; none when the total is 0 or less than what is done.
std::optional<float> parse_byte_progress(std::string_view line);

// The number right before the line's last "%" (blanks between allowed), when
// it parses and lies in 0..100.
std::optional<float> parse_percent(std::string_view line);

// Text without ASCII white space at its ends.
std::string_view trim(std::string_view s);
std::string_view trim_end(std::string_view s);

}  // namespace cv::runtimes
