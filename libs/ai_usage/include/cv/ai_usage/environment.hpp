// What the readers take from the process: its environment variables, through
// a lookup that tests replace, and the user's home folder found with them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cv/env.hpp"

namespace cv::ai_usage {

using cv::EnvLookup;
using cv::process_env;

// The wall clock in Unix milliseconds.
using NowMs = std::function<std::int64_t()>;

// HOME, or USERPROFILE only when HOME is not set at all; none when neither is
// set or the value taken is empty.
std::optional<std::filesystem::path> home_folder(const EnvLookup& env);

}  // namespace cv::ai_usage
