// Installing mise itself, the action install_manager of a version change.
// This build does not offer it: the installer the Windows build runs is a
// PowerShell script, and this program downloads no version manager of its
// own accord. A build that adds an installer must pin the release it
// fetches (version and archive SHA-256 built in, the tag matching
// ^v[0-9]+\.[0-9]+\.[0-9]+$) rather than take whatever is newest and check
// it against a sum file from the same place.
#pragma once

#include "cv/runtimes/error.hpp"
#include "cv/runtimes/runner.hpp"
#include "cv/runtimes/system.hpp"

namespace cv::runtimes {

// Whether cards offer installing mise ("installManager").
inline constexpr bool kMiseInstallerOffered = false;

// The job's command: Invalid "mise is already installed" when detection
// found mise, else Unsupported "cannot install mise on this platform".
Result<ToolCommand> mise_installer_command(const System& system);

}  // namespace cv::runtimes
