#include "cv/ai_usage/environment.hpp"

#include <cstdlib>

namespace cv::ai_usage {

EnvLookup process_env() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* v = std::getenv(std::string(name).c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
}

std::optional<std::filesystem::path> home_folder(const EnvLookup& env) {
  auto home = env("HOME");
  if (!home) home = env("USERPROFILE");
  if (!home || home->empty()) return std::nullopt;
  return std::filesystem::path(*home);
}

}  // namespace cv::ai_usage
