/*
 * Builds the root path of the system drive, taking C: when the variable is missing or not UTF-8.
 */
#include "cv/platform/system_info.hpp"

#include "cv/utf8.hpp"

namespace cv::platform {

std::string windows_system_drive_target(const EnvLookup& env) {
  std::optional<std::string> drive = env("SystemDrive");
  if (!drive || !utf8::is_valid(*drive)) drive = "C:";
  return *drive + "\\";
}

}  // namespace cv::platform
