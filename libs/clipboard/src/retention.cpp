#include "cv/clipboard/retention.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "internal.hpp"

namespace cv::clipboard {

namespace {

using Clock = std::chrono::steady_clock;

// Ids a transaction deletes at least and at most; between the two, each transaction gets as many
// as the last one's deleting time says fit into the slice.
constexpr std::size_t kLeastBatch = 64;
constexpr std::size_t kLargestBatch = 4'096;
// Pictures' sizes read per look at the table.
constexpr std::int64_t kSizesPage = 2'000;

struct Removed {
  std::size_t went_through = 0;
  std::uint64_t rows = 0;
  std::vector<std::string> files;
};

// "[1,2,3]": the ids bound as one value, for json_each.
std::string id_list(const std::vector<std::int64_t>& ids) {
  std::string out = "[";
  for (const std::int64_t id : ids) {
    if (out.size() > 1) out += ',';
    out += std::to_string(id);
  }
  return out + "]";
}

// The next batch's size: this one's scaled to the slice by the time its statement took, at most
// doubled. The commit does not count: what it costs is mostly the disk's, not the batch's.
std::size_t next_batch(std::size_t batch, Clock::duration took, std::chrono::milliseconds slice) {
  const double fits = static_cast<double>(batch) * std::chrono::duration<double>(slice).count() /
                      std::max(std::chrono::duration<double>(took).count(), 1e-6);
  return std::clamp(static_cast<std::size_t>(std::min(fits, static_cast<double>(batch) * 2)), kLeastBatch,
                    kLargestBatch);
}

// The search index's merges of its segments, which FTS5 otherwise does inside the writing
// transaction (a merge of large segments took a deletion's transaction past 50 ms), are held
// back while a pass lives and done between its transactions, a slice at a time. The setting is
// the index's own and stored with it: the pass's end puts FTS5's default back (a pass cut short by
// a crash leaves it off until the next pass ends, which only makes the index merge later).
constexpr int kAutomerge = 4;

class HeldMerges {
 public:
  explicit HeldMerges(const core::Database& db) : db_(db) { held_ = set(0); }
  ~HeldMerges() {
    if (held_) (void)set(kAutomerge);
  }
  HeldMerges(const HeldMerges&) = delete;
  HeldMerges& operator=(const HeldMerges&) = delete;

  // Merges until the index has none left that its writes would have done, each in a transaction
  // of about the slice.
  StoreResult<void> merge(std::chrono::milliseconds slice) {
    for (;;) {
      auto guard = core::lock_connection(db_);
      if (!guard) return detail::db_failure(core::sqlite_error_for_code(SQLITE_BUSY));
      core::Connection& c = guard->connection();
      const detail::OverwriteDeleted overwrite(c);
      if (!overwrite) return detail::db_failure(c.last_error());
      const detail::UnsyncedCommits unsynced(c);
      if (auto r = c.execute_batch("BEGIN IMMEDIATE"); !r) return detail::db_failure(r.error());
      auto stmt = c.prepare_cached("INSERT INTO clip_fts (clip_fts, rank) VALUES ('merge', ?1)");
      if (!stmt) {
        (void)c.execute_batch("ROLLBACK");
        return detail::db_failure(stmt.error());
      }
      const auto before = sqlite3_total_changes64(c.raw());
      const auto began = Clock::now();
      auto ran = stmt->bind(1, pages_);
      if (ran) ran = stmt->run();
      const auto took = Clock::now() - began;
      // FTS5's word for "nothing was left to merge": fewer than two changes. Each page written
      // is a change, so a step of fewer changes than pages ran out of work to do, and its time
      // says nothing of what the pages cost.
      const auto changes = sqlite3_total_changes64(c.raw()) - before;
      const bool done = changes < 2;
      const bool full = changes >= pages_;
      if (!ran) {
        (void)c.execute_batch("ROLLBACK");
        return detail::db_failure(ran.error());
      }
      if (auto r = c.execute_batch("COMMIT"); !r) {
        if (c.in_transaction()) (void)c.execute_batch("ROLLBACK");
        return detail::db_failure(r.error());
      }
      if (done) return {};
      if (!full && took < slice / 2) continue;
      // Aimed at half the slice: a step writes a word's whole list once it began it, so one can
      // take a few times what its pages would.
      const double fits = static_cast<double>(pages_) * std::chrono::duration<double>(slice).count() / 2 /
                          std::max(std::chrono::duration<double>(took).count(), 1e-6);
      pages_ = std::clamp(static_cast<std::int64_t>(std::min(fits, static_cast<double>(pages_) * 2)), kLeastPages,
                          kMostPages);
    }
  }

 private:
  static constexpr std::int64_t kLeastPages = 16;
  static constexpr std::int64_t kMostPages = 4'096;

  bool set(int automerge) {
    auto guard = core::lock_connection(db_);
    if (!guard) return false;
    auto stmt = guard->connection().prepare_cached("INSERT INTO clip_fts (clip_fts, rank) VALUES ('automerge', ?1)");
    return stmt && stmt->bind(1, automerge) && stmt->run();
  }

  const core::Database& db_;
  bool held_ = false;
  std::int64_t pages_ = 64;
};

// Deletes unpinned rows by id, one transaction at a time: `next` (Connection&, count) chooses up
// to `count` ids inside the transaction, all of which one statement deletes, and the lock goes
// between two, so captures and pages get their turn. One statement, because the search index
// writes out what it holds at every statement: a statement per row made each row a segment of
// its own to merge, and a transaction of a few hundred rows took 100 ms and more. The count
// follows the time the last transaction took, so each stays near the slice. A row pinned since it
// was chosen stays. Answers the rows deleted; their pictures go after each commit.
// `consumed` (count) hears how many of the chosen ids a committed transaction went through.
template <class Next, class Consumed>
StoreResult<std::uint64_t> delete_in_slices(const core::Database& db, const std::filesystem::path& images_dir,
                                            std::chrono::milliseconds slice, HeldMerges& merges, Next&& next,
                                            Consumed&& consumed) {
  std::uint64_t total = 0;
  std::size_t batch = kLeastBatch;
  for (;;) {
    Removed removed;
    bool finished = false;
    Clock::duration took{};
    {
      auto guard = core::lock_connection(db);
      if (!guard) return detail::db_failure(core::sqlite_error_for_code(SQLITE_BUSY));
      core::Connection& c = guard->connection();
      const detail::OverwriteDeleted overwrite(c);
      if (!overwrite) return detail::db_failure(c.last_error());
      const detail::UnsyncedCommits unsynced(c);
      if (auto r = c.execute_batch("BEGIN IMMEDIATE"); !r) return detail::db_failure(r.error());
      auto work = [&]() -> StoreResult<void> {
        auto ids = next(c, batch);
        if (!ids) return cv::unexpected(ids.error());
        finished = ids->size() < batch;
        removed.went_through = ids->size();
        if (ids->empty()) return {};
        auto remove = c.prepare_cached(
            "DELETE FROM clip_entries WHERE pinned = 0 AND id IN (SELECT value FROM json_each(?1)) RETURNING blob");
        if (!remove) return detail::db_failure(remove.error());
        if (auto r = remove->bind(1, id_list(*ids)); !r) return detail::db_failure(r.error());
        const auto began = Clock::now();
        for (;;) {
          auto row = remove->step();
          if (!row) {
            remove->reset();
            return detail::db_failure(row.error());
          }
          if (!*row) break;
          ++removed.rows;
          if (!remove->column_is_null(0)) removed.files.push_back(remove->column_text(0));
        }
        remove->reset();
        took = Clock::now() - began;
        return {};
      };
      if (auto r = work(); !r) {
        (void)c.execute_batch("ROLLBACK");
        return cv::unexpected(r.error());
      }
      if (auto r = c.execute_batch("COMMIT"); !r) {
        if (c.in_transaction()) (void)c.execute_batch("ROLLBACK");
        return detail::db_failure(r.error());
      }
    }
    consumed(removed.went_through);
    if (removed.rows > 0) {
      if (auto merged = merges.merge(slice); !merged) return cv::unexpected(merged.error());
    }
    // A stored name is never trusted to stay inside the folder.
    for (const auto& name : removed.files)
      if (detail::is_plain_file_name(name)) detail::remove_file(images_dir / name);
    total += removed.rows;
    if (finished) return total;
    batch = next_batch(batch, took, slice);
  }
}

// The ids a query with one bound value (and the count as ?2) gives.
StoreResult<std::vector<std::int64_t>> ids_of(core::Connection& c, std::string_view sql, std::int64_t value,
                                              std::size_t count) {
  auto stmt = c.prepare_cached(sql);
  if (!stmt) return detail::db_failure(stmt.error());
  auto bound = stmt->bind(1, value);
  if (bound) bound = stmt->bind(2, static_cast<std::int64_t>(count));
  if (!bound) return detail::db_failure(bound.error());
  std::vector<std::int64_t> ids;
  while (true) {
    auto row = stmt->step();
    if (!row) return detail::db_failure(row.error());
    if (!*row) return ids;
    ids.push_back(stmt->column_int64(0));
  }
}

// The unpinned pictures past the budget, newest first, read a page at a time under the lock.
// The total never goes down, so once past the budget every older picture goes too, even a
// small one.
StoreResult<std::vector<std::int64_t>> pictures_over_budget(const core::Database& db, std::uint64_t budget) {
  std::vector<std::int64_t> over;
  std::uint64_t total = 0;
  std::optional<std::pair<std::int64_t, std::int64_t>> after;  // (last_copied_at, id) of the last read
  for (;;) {
    auto guard = core::lock_connection(db);
    if (!guard) return detail::db_failure(core::sqlite_error_for_code(SQLITE_BUSY));
    auto stmt = guard->connection().prepare_cached(
        "SELECT id, byte_size, last_copied_at FROM clip_entries WHERE kind = 'image' AND pinned = 0 AND "
        "(?1 IS NULL OR last_copied_at < ?1 OR (last_copied_at = ?1 AND id < ?2)) "
        "ORDER BY last_copied_at DESC, id DESC LIMIT ?3");
    if (!stmt) return detail::db_failure(stmt.error());
    auto bound = after ? stmt->bind(1, after->first) : stmt->bind(1, std::nullopt);
    if (bound) bound = stmt->bind(2, after ? after->second : 0);
    if (bound) bound = stmt->bind(3, kSizesPage);
    if (!bound) return detail::db_failure(bound.error());
    std::int64_t read = 0;
    while (true) {
      auto row = stmt->step();
      if (!row) return detail::db_failure(row.error());
      if (!*row) break;
      ++read;
      const std::int64_t id = stmt->column_int64(0);
      const std::int64_t size = stmt->column_int64(1);
      after = {stmt->column_int64(2), id};
      // Stored sizes are outside input: the total saturates instead of wrapping.
      if (size > 0)
        total = std::min(total, std::numeric_limits<std::uint64_t>::max() - static_cast<std::uint64_t>(size)) +
                static_cast<std::uint64_t>(size);
      if (total > budget) over.push_back(id);
    }
    if (read < kSizesPage) return over;
  }
}

// ClipStore::sweep_orphans, with the folder listed first and its names looked up a page at a
// time under the lock.
StoreResult<void> sweep_orphans_in_slices(const core::Database& db, const std::filesystem::path& images_dir) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  std::filesystem::directory_iterator it(images_dir, ec);
  if (ec) return {};
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    files.push_back(it->path());
  }
  constexpr std::size_t kPage = 500;
  for (std::size_t from = 0; from < files.size(); from += kPage) {
    std::vector<std::filesystem::path> orphans;
    {
      auto guard = core::lock_connection(db);
      if (!guard) return detail::db_failure(core::sqlite_error_for_code(SQLITE_BUSY));
      auto lookup = guard->connection().prepare_cached("SELECT 1 FROM clip_entries WHERE blob = ?1");
      if (!lookup) return detail::db_failure(lookup.error());
      for (std::size_t i = from; i < std::min(files.size(), from + kPage); ++i) {
        if (auto r = lookup->bind(1, detail::lossy_utf8(files[i].filename().native())); !r)
          return detail::db_failure(r.error());
        auto row = lookup->step();
        if (!row) return detail::db_failure(row.error());
        lookup->reset();
        if (!*row) orphans.push_back(files[i]);
      }
    }
    // unlink() leaves folders alone, and a link goes without its target.
    for (const auto& path : orphans) detail::remove_file(path);
  }
  return {};
}

}  // namespace

StoreResult<std::uint64_t> prune_history(const core::Database& db, const std::filesystem::path& images_dir,
                                         const ClipLimits& limits, std::int64_t now, std::chrono::milliseconds slice) {
  std::uint64_t removed = 0;
  // An entry exactly max_age_ms old stays. The cutoff saturates rather than
  // wraps for times at the ends of the range.
  std::int64_t cutoff = 0;
  if (__builtin_sub_overflow(now, limits.max_age_ms, &cutoff))
    cutoff = limits.max_age_ms > 0 ? std::numeric_limits<std::int64_t>::min()
                                   : std::numeric_limits<std::int64_t>::max();
  HeldMerges merges(db);
  auto aged = delete_in_slices(
      db, images_dir, slice, merges,
      [&](core::Connection& c, std::size_t count) {
        return ids_of(c, "SELECT id FROM clip_entries WHERE pinned = 0 AND last_copied_at < ?1 LIMIT ?2", cutoff,
                      count);
      },
      [](std::size_t) {});
  if (!aged) return cv::unexpected(aged.error());
  removed += *aged;

  // Chosen afresh in each transaction: a capture in between is among the newest kept.
  auto surplus = delete_in_slices(
      db, images_dir, slice, merges,
      [&](core::Connection& c, std::size_t count) {
        return ids_of(c,
                      "SELECT id FROM clip_entries WHERE pinned = 0 ORDER BY last_copied_at DESC, id DESC "
                      "LIMIT ?2 OFFSET ?1",
                      static_cast<std::int64_t>(limits.max_entries), count);
      },
      [](std::size_t) {});
  if (!surplus) return cv::unexpected(surplus.error());
  removed += *surplus;

  auto over = pictures_over_budget(db, limits.image_budget_bytes);
  if (!over) return cv::unexpected(over.error());
  std::size_t at = 0;
  auto pictures = delete_in_slices(
      db, images_dir, slice, merges,
      [&](core::Connection&, std::size_t count) -> StoreResult<std::vector<std::int64_t>> {
        const auto from = over->begin() + static_cast<std::ptrdiff_t>(at);
        return std::vector<std::int64_t>(from, from + static_cast<std::ptrdiff_t>(std::min(over->size() - at, count)));
      },
      [&](std::size_t went_through) { at += went_through; });
  if (!pictures) return cv::unexpected(pictures.error());
  removed += *pictures;

  if (auto swept = sweep_orphans_in_slices(db, images_dir); !swept) return cv::unexpected(swept.error());
  if (removed > 0) {
    if (auto guard = core::lock_connection(db)) detail::checkpoint_deleted(guard->connection());
  }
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
