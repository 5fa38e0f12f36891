/*
 * Takes the home folder from HOME, or from USERPROFILE only when HOME is unset; an empty value
 * gives none.
 */
#include "cv/ai_usage/environment.hpp"

namespace cv::ai_usage {

std::optional<std::filesystem::path> home_folder(const EnvLookup& env) {
  auto home = env("HOME");
  if (!home) home = env("USERPROFILE");
  if (!home || home->empty()) return std::nullopt;
  return std::filesystem::path(*home);
}

}  // namespace cv::ai_usage
