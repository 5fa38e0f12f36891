// Starting the installed program in place of this process. The running
// image was renamed away by the install, so the program is named by the path
// it was installed at, never by /proc/self/exe (which is still the old one).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace cv::updater {

// Marks every descriptor above standard error close-on-exec, so the new
// image inherits only 0, 1 and 2 (the instance socket and the database
// included), then replaces the process with `program` run with `args`
// (program name first). Returns only when that failed, with the system's
// text.
std::string exec_program(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace cv::updater
