/*
 * Turns the platform table and the probed environment into file names and folders, and builds a
 * command that does nothing but report an error.
 */
#include "manager_platform.hpp"

#include "manager_files.hpp"

namespace cv::runtimes {

std::string program_file(std::string_view name) {
  return std::string(name) + std::string(kManagerPlatform.program_suffix);
}

std::filesystem::path mise_data_dir(const ProbeEnv& probe) {
  if (auto dir = probe_var(probe, "MISE_DATA_DIR")) return std::filesystem::path(*dir);
  if (auto data_home = probe_var(probe, "XDG_DATA_HOME")) return std::filesystem::path(*data_home) / "mise";
  return probe.home / kManagerPlatform.mise_data_home / "mise";
}

ToolCommand failing_command(std::string_view message) {
  // The message travels as $1, so the shell prints its quotes or dollar signs unchanged.
  return tool_command("/bin/sh", {"-c", "printf '%s\\n' \"$1\" >&2; exit 1", "corvantis", std::string(message)});
}

}  // namespace cv::runtimes
