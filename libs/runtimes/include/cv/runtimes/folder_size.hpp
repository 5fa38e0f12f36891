// The disk use of an installed version, as the versions tab shows it.
#pragma once

#include <cstdint>
#include <filesystem>

namespace cv::runtimes {

// The total length of everything below `folder` that is no folder, links
// counted by their own length and never followed; what cannot be read is
// skipped (0 for a folder that cannot be listed).
std::uint64_t folder_size(const std::filesystem::path& folder);

}  // namespace cv::runtimes
