// Keeping the history bounded: by age, by number of entries and by the size
// of its pictures. Pinned entries are never removed and never count.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>

#include "cv/clipboard/limits.hpp"
#include "cv/clipboard/store.hpp"
#include "cv/core/db.hpp"

namespace cv::clipboard {

// How long one retention transaction may go on deleting; with its commit it
// stays well inside 50 ms, so captures and pages wait at most that long.
inline constexpr std::chrono::milliseconds retention_slice{20};

// Applies the three rules in that order, then sweeps orphan picture files.
// Answers the number of entries the rules removed (swept files do not count).
// Works in short transactions, each under its own hold of the database lock
// and ended once `slice` is spent, so a large history never holds the
// database for long. The first failure ends the call; what was removed stays
// removed.
StoreResult<std::uint64_t> prune_history(const core::Database& db, const std::filesystem::path& images_dir,
                                         const ClipLimits& limits, std::int64_t now,
                                         std::chrono::milliseconds slice = retention_slice);

}  // namespace cv::clipboard
