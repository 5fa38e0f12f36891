// An environment for the readers made of a table: a name that is not in it is
// not set, a name with "" is set but empty.
#pragma once

#include <map>
#include <string>

#include "cv/ai_usage/environment.hpp"

namespace cv::ai_usage::testing {

inline EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    const auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

}  // namespace cv::ai_usage::testing
