// UTF-8 checks shared by the readers of outside text (JSON, paths).
#pragma once

#include <cstddef>
#include <string_view>

namespace cv::utf8 {

// The length (1 to 4) of the well-formed UTF-8 sequence that starts at `i`;
// 0 when the bytes there are malformed, overlong or a surrogate; -1 when the
// text ends inside the sequence.
int sequence_length(std::string_view s, std::size_t i);

bool is_valid(std::string_view s);

}  // namespace cv::utf8
