#include "mise_installer.hpp"

namespace cv::runtimes {

Result<ToolCommand> mise_installer_command(const System& system) {
  if (system.mise_present) return cv::unexpected(RuntimesError::Invalid{"mise is already installed"});
  return cv::unexpected(RuntimesError::Unsupported{"cannot install mise on this platform"});
}

}  // namespace cv::runtimes
