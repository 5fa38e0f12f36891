// Brotli decoding of the embedded web files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cv::app {

// The bytes `stream` decompresses to, or none when it is not one complete Brotli stream with
// nothing after it: a stream that does not decode never yields part of its content.
std::optional<std::string> brotli_decode(std::string_view stream);

}  // namespace cv::app
