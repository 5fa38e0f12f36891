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

// How long one retention transaction is meant to spend deleting: each deletes
// as many entries as the last one's time says fit, so with its commit it stays
// well under 50 ms, and captures and pages wait no longer.
inline constexpr std::chrono::milliseconds retention_slice{15};

// Applies the three rules in that order, then sweeps orphan picture files.
// Answers the number of entries the rules removed (swept files do not count).
// Works in short transactions, each under its own hold of the database lock and
// sized to take about `slice`, so a large history never holds the
// database for long. The first failure ends the call; what was removed stays
// removed.
StoreResult<std::uint64_t> prune_history(const core::Database& db, const std::filesystem::path& images_dir,
                                         const ClipLimits& limits, std::int64_t now,
                                         std::chrono::milliseconds slice = retention_slice);

}  // namespace cv::clipboard
