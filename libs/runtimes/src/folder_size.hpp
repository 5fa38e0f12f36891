// The disk use of an installed version, as the versions tab shows it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "cv/records/runtimes.hpp"

namespace cv::runtimes {

// The total length of everything below `folder` that is no folder, links
// counted by their own length and never followed; what cannot be read is
// skipped (0 for a folder that cannot be listed).
std::uint64_t folder_size(const std::filesystem::path& folder);

// The `folder_size` of each of `folders`, in their order. The walks share a
// few threads: sizing costs one stat per file, and a manager with many
// versions holds tens of thousands of files. A thread that cannot start
// leaves its share to the others; the answer is the same either way.
std::vector<std::uint64_t> folder_sizes(const std::vector<std::filesystem::path>& folders);

// Sets each installed version's `bytes` to the `folder_sizes` of `folders`, the
// folder of the version at the same place.
void set_folder_sizes(std::vector<records::InstalledVersion>& versions,
                      const std::vector<std::filesystem::path>& folders);

}  // namespace cv::runtimes
