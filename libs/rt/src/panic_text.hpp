// The words shared by crash descriptions and join errors.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace cv::rt::detail {

// The text of a std::exception; nothing for any other thrown value.
std::optional<std::string> panic_message(std::exception_ptr error);

// " with message \"...\"" for a message (quotes, backslashes and control
// characters escaped), "" without one.
std::string with_message(const std::optional<std::string>& message);

}  // namespace cv::rt::detail
