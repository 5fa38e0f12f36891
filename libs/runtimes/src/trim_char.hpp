// Trimming one particular character, as the back ends do with the quotes
// around a value of a configuration file.
#pragma once

#include <string_view>

namespace cv::runtimes {

// `text` without every leading and every trailing `c`.
std::string_view trim_char(std::string_view text, char c);

}  // namespace cv::runtimes
