/*
 * Answers every request to install mise with an error, never a command; what detection found
 * decides which error.
 */
#include "mise_installer.hpp"

namespace cv::runtimes {

Result<ToolCommand> mise_installer_command(const System& system) {
  if (system.mise_present)
    return cv::unexpected(RuntimesError::Invalid{"mise is already installed", Refusal::ManagerPresent});
  return cv::unexpected(
      RuntimesError::Unsupported{"cannot install mise on this platform", Refusal::ManagerUnsupported});
}

}  // namespace cv::runtimes
