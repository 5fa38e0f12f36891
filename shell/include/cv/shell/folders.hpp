// Per-user folders named from the application identifier.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cv/env.hpp"
#include "cv/shell/error.hpp"

namespace cv::shell {

using cv::EnvLookup;
using cv::process_env;

// $XDG_DATA_HOME/<identifier>, or ~/.local/share/<identifier>. XDG only counts absolute paths.
Result<std::filesystem::path> app_data_dir(std::string_view identifier, const EnvLookup& env);
// The data folder's "logs".
Result<std::filesystem::path> app_log_dir(std::string_view identifier, const EnvLookup& env);

}  // namespace cv::shell
