/*
 * Works out the per-user data folder from the environment, and the log folder as "logs" inside it.
 * The paths are only computed, not created.
 */
#include "cv/shell/folders.hpp"

#include <cstdlib>

namespace cv::shell {

Result<std::filesystem::path> app_data_dir(std::string_view identifier, const EnvLookup& env) {
  // The identifier must stay a single path component: ".." would climb out of the base folder, and
  // a leading '/' would replace it.
  if (identifier.empty() || identifier == "." || identifier == ".." || identifier.find('/') != std::string_view::npos) {
    return fail(ErrorKind::invalid_argument, "application identifier \"" + std::string(identifier) + "\"");
  }
  // An unset, empty or relative XDG_DATA_HOME falls through to HOME: /home/u gives
  // /home/u/.local/share/<identifier>.
  if (auto xdg = env("XDG_DATA_HOME"); xdg && std::filesystem::path(*xdg).is_absolute()) {
    return std::filesystem::path(*xdg) / identifier;
  }
  auto home = env("HOME");
  if (!home || !std::filesystem::path(*home).is_absolute()) {
    return fail(ErrorKind::io, "neither XDG_DATA_HOME nor HOME names an absolute folder");
  }
  return std::filesystem::path(*home) / ".local" / "share" / identifier;
}

Result<std::filesystem::path> app_log_dir(std::string_view identifier, const EnvLookup& env) {
  auto data = app_data_dir(identifier, env);
  if (!data) return data;
  return *data / "logs";
}

}  // namespace cv::shell
