// The error every command answers with: a short fixed code and a message for
// the user, sent to the page as {"code":...,"message":...}.
#pragma once

#include "cv/expected.hpp"
#include <string>
#include <string_view>

#include "cv/core/error.hpp"
#include "cv/json/codec.hpp"

namespace cv::app {

struct CommandError {
  std::string_view code;  // "internal", "invalid", "not_found", ...
  std::string message;
  friend bool operator==(const CommandError&, const CommandError&) = default;
};

template <class T = void>
using CommandResult = cv::expected<T, CommandError>;

inline CommandError command_error(std::string_view code, std::string message) { return {code, std::move(message)}; }
inline cv::unexpected<CommandError> fail_with(std::string_view code, std::string message) {
  return cv::unexpected(command_error(code, std::move(message)));
}

// Storage failures reach the user only as "internal" with their display text.
CommandError core_error_to_ipc(const core::CoreError& e);

// The JSON value a page's promise is rejected with.
json::Value command_error_to_rejection(const CommandError& e);

}  // namespace cv::app
