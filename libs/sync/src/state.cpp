/*
 * Reads the stored sync cursors and wipes the local record of past syncing. The reset removes its
 * settings rows through one shared delete helper, then flags every note as dirty; the first
 * failing statement ends it with that error.
 */
#include "cv/sync/state.hpp"

namespace cv::sync {

core::Result<CursorMap> load_cursors(core::Connection& c) {
  auto stored = get_engine_setting(c, cursors_setting);
  if (!stored) return cv::unexpected(std::move(stored).error());
  // A database with no cursors stored yields an empty map, not an error.
  return std::move(*stored).value_or(CursorMap{});
}

namespace {

// Binds one key per placeholder in order, so the SQL must list as many as the call passes: five,
// then three below.
template <class... Keys>
Result<void> delete_keys(core::Connection& c, std::string_view sql, const Keys&... keys) {
  auto stmt = c.prepare(sql);
  if (!stmt) return fail(SyncError::Db{stmt.error()});
  if (auto bound = stmt->bind_all(keys.key...); !bound) return fail(SyncError::Db{bound.error()});
  if (auto done = stmt->run(); !done) return fail(SyncError::Db{done.error()});
  return {};
}

}  // namespace

Result<void> reset_sync_state(core::Connection& c) {
  if (auto r = delete_keys(c, "DELETE FROM settings WHERE key IN (?1, ?2, ?3, ?4, ?5)", seq_setting, cursors_setting,
                           snapshot_setting, last_compaction_setting, revision_setting);
      !r)
    return r;
  if (auto r = delete_keys(c, "DELETE FROM settings WHERE key IN (?1, ?2, ?3)", pictures_retry_setting,
                           last_picture_gc_setting, pictures_checked_setting);
      !r)
    return r;
  auto stmt = c.prepare("UPDATE notes SET dirty = 1");
  if (!stmt) return fail(SyncError::Db{stmt.error()});
  if (auto done = stmt->run(); !done) return fail(SyncError::Db{done.error()});
  return {};
}

}  // namespace cv::sync
