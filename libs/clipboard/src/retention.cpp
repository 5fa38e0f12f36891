#include "cv/clipboard/retention.hpp"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "internal.hpp"

namespace cv::clipboard {

StoreResult<std::uint64_t> prune_history(core::Connection& c, const std::filesystem::path& images_dir,
                                         const ClipLimits& limits, std::int64_t now) {
  std::uint64_t removed = 0;
  // An entry exactly max_age_ms old stays. The cutoff saturates rather than
  // wraps for times at the ends of the range.
  std::int64_t cutoff = 0;
  if (__builtin_sub_overflow(now, limits.max_age_ms, &cutoff))
    cutoff = limits.max_age_ms > 0 ? std::numeric_limits<std::int64_t>::min()
                                   : std::numeric_limits<std::int64_t>::max();
  auto aged = ClipStore::delete_where(c, images_dir, DeleteCondition::UnpinnedOlderThan, cutoff);
  if (!aged) return cv::unexpected(aged.error());
  removed += *aged;

  auto surplus = ClipStore::delete_where(c, images_dir, DeleteCondition::UnpinnedBeyondNewest, limits.max_entries);
  if (!surplus) return cv::unexpected(surplus.error());
  removed += *surplus;

  // Every size is read before anything goes. The total never goes down, so
  // once past the budget every older picture goes too, even a small one.
  std::vector<std::pair<std::int64_t, std::int64_t>> pictures;
  {
    auto stmt = c.prepare(
        "SELECT id, byte_size FROM clip_entries WHERE kind = 'image' AND pinned = 0 ORDER BY last_copied_at DESC");
    if (!stmt) return detail::db_failure(stmt.error());
    while (true) {
      auto row = stmt->step();
      if (!row) return detail::db_failure(row.error());
      if (!*row) break;
      pictures.emplace_back(stmt->column_int64(0), stmt->column_int64(1));
    }
  }
  std::uint64_t total = 0;
  for (const auto& [id, size] : pictures) {
    // Stored sizes are outside input: the total saturates instead of wrapping.
    if (size > 0)
      total = std::min(total, std::numeric_limits<std::uint64_t>::max() - static_cast<std::uint64_t>(size)) +
              static_cast<std::uint64_t>(size);
    if (total <= limits.image_budget_bytes) continue;
    auto over = ClipStore::delete_where(c, images_dir, DeleteCondition::Id, id);
    if (!over) return cv::unexpected(over.error());
    removed += *over;
  }

  if (auto swept = ClipStore::sweep_orphans(c, images_dir); !swept) return cv::unexpected(swept.error());
  return removed;
}

StoreResult<void> ClipStore::sweep_orphans(core::Connection& c, const std::filesystem::path& images_dir) {
  std::error_code ec;
  std::filesystem::directory_iterator it(images_dir, ec);
  if (ec) return {};
  auto lookup = c.prepare_cached("SELECT 1 FROM clip_entries WHERE blob = ?1");
  if (!lookup) return detail::db_failure(lookup.error());
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::filesystem::path& path = it->path();
    if (auto r = lookup->bind(1, detail::lossy_utf8(path.filename().native())); !r)
      return detail::db_failure(r.error());
    auto row = lookup->step();
    if (!row) return detail::db_failure(row.error());
    lookup->reset();
    // unlink() leaves folders alone, and a link goes without its target.
    if (!*row) detail::remove_file(path);
  }
  return {};
}

}  // namespace cv::clipboard
