// UTF-8 checks shared by the readers of outside text (JSON, paths).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cv::utf8 {

// The length (1 to 4) of the well-formed UTF-8 sequence that starts at `i`;
// 0 when the bytes there are malformed, overlong or a surrogate; -1 when the
// text ends inside the sequence.
int sequence_length(std::string_view s, std::size_t i);

bool is_valid(std::string_view s);

// The text with every byte that starts no well-formed sequence replaced by
// U+FFFD, for outside text that is shown or passed on whatever it holds.
std::string replace_invalid(std::string_view s);

}  // namespace cv::utf8
