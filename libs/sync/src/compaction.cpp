/*
 * Shrinks the store in two gated jobs: one replaces old log entries with a snapshot of the note
 * table, the other deletes old pictures that the local notes do not refer to. Both read their gate
 * and local state in short units under the database lock and talk to the store between them, with
 * the lock released. The snapshot has to be stored before the first log entry is deleted, since it
 * then stands in for those entries. When the configuration moves, the next unit stops the job, and
 * finish() reports that as an outcome, not an error.
 */
#include "cv/sync/compaction.hpp"

#include <vector>

#include "cv/log.hpp"
#include "cv/notes/merge.hpp"
#include "cv/notes/pictures.hpp"
#include "cv/sync/keys.hpp"
#include "cv/sync/records.hpp"
#include "cv/sync/state.hpp"
#include "engine_unit.hpp"

namespace cv::sync {

namespace {

using detail::halt;
using detail::Step;

// Deletable for age only with an upload time the store gave.
bool older_than(std::int64_t uploaded, std::int64_t cutoff) { return uploaded > 0 && uploaded < cutoff; }

// Whether the gate stamped in `setting` is open at `now`; when it is, the
// stamp moves to now before any work it gates, so a failure waits a full gate.
Step<bool> pass_gate(const EngineContext& context, const core::Database& db, EngineSetting<std::int64_t> setting,
                     std::int64_t now) {
  auto last = detail::under_lock(context, db, [&](core::Connection& c) -> Result<std::int64_t> {
    auto stored = get_engine_setting(c, setting);
    if (!stored) return fail(std::move(stored).error());
    return stored->value_or(0);
  });
  if (!last) return cv::unexpected(std::move(last).error());
  // A missing stamp counts as 0, so a first run passes with any ordinary clock. A stamp later than
  // now gives a negative difference and keeps the gate shut until the clock has passed it by
  // gate_ms.
  if (detail::saturating_sub(now, *last) < context.gate_ms) return false;
  auto stamped = detail::under_lock(context, db, [&](core::Connection& c) -> Result<void> {
    if (auto r = set_engine_setting(c, setting, now); !r) return fail(std::move(r).error());
    return {};
  });
  if (!stamped) return cv::unexpected(std::move(stamped).error());
  return true;
}

struct TableAndCursors {
  std::vector<notes::NoteOp> ops;
  CursorMap cursors;
};

Step<bool> compact(const EngineContext& context, const core::Database& db, core::HybridClock& clock) {
  const std::int64_t now = detail::clamped_now(context);
  auto open = pass_gate(context, db, last_compaction_setting, now);
  if (!open || !*open) return open;

  auto listed = detail::lift(context.store.list(log_prefix(context.root), std::nullopt));
  if (!listed) return cv::unexpected(std::move(listed).error());
  // The gate is already stamped here, so a log that is still too short is not listed again until a
  // full gate later.
  if (listed->size() < context.log_threshold) return false;

  // One unit, so the snapshot holds exactly the table the cursors describe.
  auto table = detail::under_lock(context, db, [](core::Connection& c) -> Result<TableAndCursors> {
    auto ops = notes::all_note_ops(c);
    if (!ops) return fail(detail::notes_error(ops.error()));
    auto cursors = load_cursors(c);
    if (!cursors) return fail(std::move(cursors).error());
    return TableAndCursors{std::move(*ops), std::move(*cursors)};
  });
  if (!table) return cv::unexpected(std::move(table).error());

  const std::string key = snapshot_key(context.root, clock.now().text());
  const Snapshot snapshot{context.device_id, table->cursors, std::move(table->ops)};
  auto existed = detail::lift(detail::put_sealed_if_absent(context, key, snapshot));
  if (!existed) return cv::unexpected(std::move(existed).error());
  // An object already under this key is not this snapshot, so nothing may be deleted on its
  // strength.
  if (*existed) return false;

  auto noted = detail::under_lock(context, db, [&](core::Connection& c) -> Result<void> {
    if (auto r = set_engine_setting(c, snapshot_setting, key); !r) return fail(std::move(r).error());
    return {};
  });
  if (!noted) return cv::unexpected(std::move(noted).error());

  // With now at 1000 and max_age_ms at 300 the cutoff is 700: an upload at 699 may go, one at 700
  // stays.
  const std::int64_t cutoff = detail::saturating_sub(now, context.max_age_ms);
  std::uint64_t deleted = 0;
  for (const auto& entry : *listed) {
    const auto log = parse_log_key(context.root, entry.key);
    if (!log) continue;
    const auto cursor = cursor_for(snapshot.cursors, log->device_id);
    // Only entries the snapshot covers may go: the writing device needs a cursor, and the key may
    // not lie past it. The test compares keys directly, so it relies on a device's log keys
    // sorting in the order they are read.
    if (!cursor || entry.key > *cursor || !older_than(entry.uploaded, cutoff)) continue;
    if (auto r = context.store.delete_object(entry.key); !r) return halt(std::move(r).error());
    ++deleted;
  }

  auto snapshots = detail::lift(context.store.list(snapshot_prefix(context.root), std::nullopt));
  if (!snapshots) return cv::unexpected(std::move(snapshots).error());
  for (const auto& entry : *snapshots) {
    // The new snapshot is spared by its key, whatever its upload time; the others go by age alone,
    // whichever device wrote them.
    if (entry.key == key || !older_than(entry.uploaded, cutoff)) continue;
    if (auto r = context.store.delete_object(entry.key); !r) return halt(std::move(r).error());
  }

  log::info(detail::log_target, "compacted sync log", {{"snapshot", key}, {"deleted", deleted}});
  return true;
}

Step<std::monostate> collect(const EngineContext& context, const core::Database& db) {
  if (!context.pictures_dir) return std::monostate{};
  const std::int64_t now = detail::clamped_now(context);
  auto open = pass_gate(context, db, last_picture_gc_setting, now);
  if (!open) return cv::unexpected(std::move(open).error());
  if (!*open) return std::monostate{};

  auto referenced = detail::under_lock(context, db, [](core::Connection& c) -> Result<std::unordered_set<std::string>> {
    auto ids = notes::referenced_picture_ids(c);
    if (!ids) return fail(detail::notes_error(ids.error()));
    return std::move(*ids);
  });
  if (!referenced) return cv::unexpected(std::move(referenced).error());
  auto stored = detail::lift(list_blobs(context));
  if (!stored) return cv::unexpected(std::move(stored).error());

  const std::int64_t cutoff = detail::saturating_sub(now, context.max_age_ms);
  for (const auto& [id, uploaded] : *stored) {
    // The referenced ids come from this device's table alone, so a picture whose note has not
    // arrived here looks unused; only its age protects it.
    if (referenced->contains(id) || !older_than(uploaded, cutoff)) continue;
    if (auto r = context.store.delete_object(picture_key(context.root, id)); !r) return halt(std::move(r).error());
  }
  return std::monostate{};
}

}  // namespace

// Keys that do not parse as picture keys are left out, so collect() never deletes them.
Result<PictureMap> list_blobs(const EngineContext& context) {
  auto listed = context.store.list(picture_prefix(context.root), std::nullopt);
  if (!listed) return cv::unexpected(std::move(listed).error());
  PictureMap out;
  for (const auto& entry : *listed)
    if (auto id = picture_id_of_key(context.root, entry.key)) out.emplace(std::move(*id), entry.uploaded);
  return out;
}

// True means a snapshot was stored and the deletions ran to their end; a shut gate, a short log or
// a taken key gives false.
Result<Outcome<bool>> compact_log(const EngineContext& context, const core::Database& db, core::HybridClock& clock) {
  return detail::finish(compact(context, db, clock));
}

Result<Outcome<std::monostate>> collect_picture_garbage(const EngineContext& context, const core::Database& db) {
  return detail::finish(collect(context, db));
}

}  // namespace cv::sync
