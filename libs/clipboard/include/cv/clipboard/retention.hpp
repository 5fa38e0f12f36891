// Keeping the history bounded: by age, by number of entries and by the size
// of its pictures. Pinned entries are never removed and never count.
#pragma once

#include <cstdint>
#include <filesystem>

#include "cv/clipboard/limits.hpp"
#include "cv/clipboard/store.hpp"
#include "cv/core/sqlite.hpp"

namespace cv::clipboard {

// Applies the three rules in that order, then sweeps orphan picture files.
// Answers the number of entries the rules removed (swept files do not count).
// The first failure ends the call; what was removed stays removed.
StoreResult<std::uint64_t> prune_history(core::Connection& c, const std::filesystem::path& images_dir,
                                         const ClipLimits& limits, std::int64_t now);

}  // namespace cv::clipboard
