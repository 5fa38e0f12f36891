// Times of the AI tools' texts as Unix milliseconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace cv::ai_usage {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar. Month
// and day are not range-checked; none when the arithmetic leaves 64 bits.
std::optional<std::int64_t> days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day);

// "YYYY-MM-DDThh:mm:ss[.fff…][Z|±hh[:mm]]", white space around it allowed, no
// zone read as UTC; the fraction is cut to milliseconds. None for any other
// shape and whenever the arithmetic leaves 64 bits.
std::optional<std::int64_t> parse_timestamp_ms(std::string_view text);

}  // namespace cv::ai_usage
