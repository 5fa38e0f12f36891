// What the readers take from the process: its environment variables, through
// a lookup that tests replace, and the user's home folder found with them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace cv::ai_usage {

// A variable's value, or none when it is not set at all (a set but empty
// variable is the empty text). The same type as the shell's lookup.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
EnvLookup process_env();

// The wall clock in Unix milliseconds.
using NowMs = std::function<std::int64_t()>;

// HOME, or USERPROFILE only when HOME is not set at all; none when neither is
// set or the value taken is empty.
std::optional<std::filesystem::path> home_folder(const EnvLookup& env);

}  // namespace cv::ai_usage
