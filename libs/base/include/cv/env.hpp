// The process's environment variables through a lookup that tests replace.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace cv {

// A variable's value, or none when it is not set at all (a set but empty
// variable is the empty text).
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// This process's own environment.
EnvLookup process_env();

}  // namespace cv
