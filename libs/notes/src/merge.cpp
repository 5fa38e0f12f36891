/*
 * Reads and writes whole note versions and settles what a version received from another device
 * does to the local row. apply_remote_op deals with new notes and with versions where one descends
 * from the other, and hands truly concurrent pairs to merge_concurrent. Versions are compared as
 * plain text, and the dirty flag given to upsert_note_op decides whether the result is pushed
 * again. Several writes can belong to one merge, so a failure part way relies on the caller's
 * transaction to undo the earlier ones.
 */
#include "cv/notes/merge.hpp"

#include <fmt/format.h>

#include "cv/core/ids.hpp"
#include "rows.hpp"

namespace cv::notes {
namespace {

using Kind = ApplyOutcome::Kind;

// Steps to the end of the result; a failed step or an unreadable column discards the rows gathered
// so far, so callers never mistake a partial list for a full one.
NotesResult<std::vector<NoteOp>> collect_ops(core::Statement& stmt) {
  std::vector<NoteOp> ops;
  for (;;) {
    auto more = stmt.step();
    if (!more) return db_failure(std::move(more.error()));
    if (!*more) return ops;
    auto op = note_op_row(stmt);
    if (!op) return cv::unexpected(std::move(op.error()));
    ops.push_back(std::move(*op));
  }
}

// The filter is pasted into the SQL text, not bound, so it must stay a constant fragment such as
// those passed below.
NotesResult<std::vector<NoteOp>> select_ops(core::Connection& c, std::string_view filter) {
  auto stmt = c.prepare(fmt::format("SELECT {} FROM notes {} ORDER BY hlc", kNoteOpColumns, filter));
  if (!stmt) return db_failure(stmt.error());
  return collect_ops(*stmt);
}

// Versions in the order of their texts; an absent base is older than all.
bool at_least(const std::optional<std::string>& a, const std::string& b) { return a.value_or("") >= b; }

// Step 8 of the merge: the winner goes on the row. A local winner now
// descends from the received version and must be pushed again.
NotesResult<void> take_winner(core::Connection& c, const NoteOp& received, const NoteOp& local, bool received_won) {
  // Stored with the upload mark clear, as this version came from another device.
  if (received_won) return upsert_note_op(c, received, false);
  NoteOp kept = local;
  // The hlc stays and only the base moves up. With versions written as digits: local 9 based on 3
  // beats received 7 and becomes 9 based on 7, so a device still holding 7 fast-forwards to it
  // instead of merging again.
  kept.base_hlc = received.hlc;
  return upsert_note_op(c, kept, true);
}

// Expects two different versions of one note, neither based on the other. The checks run from
// least to most to lose: equal content, two deletions, one deletion, equal text, and last two
// differing texts, which alone produce a copy.
NotesResult<ApplyOutcome> merge_concurrent(core::Connection& c, core::HybridClock& clock, const NoteOp& received,
                                           const NoteOp& local) {
  // The hlcs differ here, so there is no tie, and a device holding the pair the other way round
  // picks the same winner.
  const bool received_won = received.hlc > local.hlc;
  const NoteOp& winner = received_won ? received : local;
  const NoteOp& loser = received_won ? local : received;
  const bool received_deleted = received.deleted_at.has_value();
  const bool local_deleted = local.deleted_at.has_value();
  const auto winner_only = [&]() -> NotesResult<ApplyOutcome> {
    if (auto taken = take_winner(c, received, local, received_won); !taken) return cv::unexpected(taken.error());
    return ApplyOutcome{Kind::Merged, {}};
  };

  const bool same_text = received.title == local.title && received.body == local.body;
  if (same_text && received.pinned == local.pinned && received_deleted == local_deleted &&
      received.conflict_of == local.conflict_of)
    return winner_only();
  // The texts may differ, but both sides gave the note up, so no copy is kept.
  if (received_deleted && local_deleted) return winner_only();
  if (received_deleted != local_deleted) {
    // A deletion never destroys a live edit.
    if (!winner.deleted_at) return winner_only();
    // The deletion has the later version, so the live edit needs a new one to beat it.
    // apply_remote_op has already moved the clock past the received version. For example, a
    // received deletion 9 against a local edit 7 gives a live row stamped after 9 and based on 9,
    // which devices holding the deletion take as a descendant.
    NoteOp live = loser;
    live.hlc = clock.now().text();
    live.base_hlc = winner.hlc;
    live.deleted_at.reset();
    if (auto written = upsert_note_op(c, live, true); !written) return cv::unexpected(written.error());
    return ApplyOutcome{Kind::Merged, {}};
  }
  // Only the pin or conflict_of differs: the winner's values stand, and no text is lost.
  if (same_text) return winner_only();

  // Both versions are held in memory, so overwriting the row here does not touch the loser's text
  // needed for the copy.
  if (auto taken = take_winner(c, received, local, received_won); !taken) return cv::unexpected(taken.error());
  // Every device that merges this pair names the copy alike, so copies made
  // on two devices meet as one row.
  NoteOp copy{core::stable_id({received.id, loser.hlc}),
              loser.hlc,
              std::nullopt,
              loser.title,
              loser.body,
              false,
              loser.created_at,
              loser.updated_at,
              std::nullopt,
              received.id};
  // A copy already present, perhaps edited or deleted since, is left alone; an upsert would put
  // the old text back. The outcome is Conflict either way.
  auto existing = get_note_op(c, copy.id);
  if (!existing) return cv::unexpected(existing.error());
  if (!*existing) {
    if (auto written = upsert_note_op(c, copy, true); !written) return cv::unexpected(written.error());
  }
  return ApplyOutcome{Kind::Conflict, copy.id};
}

}  // namespace

// The positions follow kNoteOpColumns, so a change to that list must be matched here. The first
// column that cannot be read fails the whole row.
NotesResult<NoteOp> note_op_row(const core::Statement& row) {
  NoteOp op;
  auto id = detail::text_column(row, 0);
  if (!id) return cv::unexpected(id.error());
  op.id = std::move(*id);
  auto hlc = detail::text_column(row, 1);
  if (!hlc) return cv::unexpected(hlc.error());
  op.hlc = std::move(*hlc);
  auto base = detail::optional_text_column(row, 2);
  if (!base) return cv::unexpected(base.error());
  op.base_hlc = std::move(*base);
  auto title = detail::text_column(row, 3);
  if (!title) return cv::unexpected(title.error());
  op.title = std::move(*title);
  auto body = detail::text_column(row, 4);
  if (!body) return cv::unexpected(body.error());
  op.body = std::move(*body);
  auto pinned = detail::integer_column(row, 5);
  if (!pinned) return cv::unexpected(pinned.error());
  op.pinned = *pinned != 0;
  auto created = detail::integer_column(row, 6);
  if (!created) return cv::unexpected(created.error());
  op.created_at = *created;
  auto updated = detail::integer_column(row, 7);
  if (!updated) return cv::unexpected(updated.error());
  op.updated_at = *updated;
  auto deleted = detail::optional_integer_column(row, 8);
  if (!deleted) return cv::unexpected(deleted.error());
  op.deleted_at = *deleted;
  auto conflict_of = detail::optional_text_column(row, 9);
  if (!conflict_of) return cv::unexpected(conflict_of.error());
  op.conflict_of = std::move(*conflict_of);
  return op;
}

// No row is an empty optional, not an error, which lets the merge tell a new note from a failed
// read.
NotesResult<std::optional<NoteOp>> get_note_op(core::Connection& c, std::string_view id) {
  auto stmt = c.prepare(fmt::format("SELECT {} FROM notes WHERE id = ?1", kNoteOpColumns));
  if (!stmt) return db_failure(stmt.error());
  if (auto bound = stmt->bind(1, id); !bound) return db_failure(bound.error());
  auto row = stmt->step();
  if (!row) return db_failure(row.error());
  if (!*row) return std::optional<NoteOp>();
  auto op = note_op_row(*stmt);
  if (!op) return cv::unexpected(op.error());
  return std::optional<NoteOp>(std::move(*op));
}

NotesResult<std::vector<NoteOp>> all_note_ops(core::Connection& c) { return select_ops(c, ""); }

NotesResult<std::vector<NoteOp>> dirty_note_ops(core::Connection& c) { return select_ops(c, "WHERE dirty = 1"); }

NotesResult<void> mark_pushed(core::Connection& c, std::span<const NoteOp> pushed) {
  for (const NoteOp& op : pushed) {
    // Matching on hlc as well as id keeps the mark on a note edited while the push was under way:
    // its row carries a newer hlc, and the update simply matches nothing.
    auto stmt = c.prepare_cached("UPDATE notes SET dirty = 0 WHERE id = ?1 AND hlc = ?2");
    if (!stmt) return db_failure(stmt.error());
    if (auto bound = stmt->bind_all(op.id, op.hlc); !bound) return db_failure(bound.error());
    if (auto ran = stmt->run(); !ran) return db_failure(ran.error());
  }
  return {};
}

// An existing row is updated in place, so columns outside this list keep their values. The order
// of the bound values must match ?1 to ?11.
NotesResult<void> upsert_note_op(core::Connection& c, const NoteOp& op, bool dirty) {
  auto stmt = c.prepare(
      "INSERT INTO notes (id, hlc, base_hlc, title, body, pinned, created_at, updated_at, deleted_at, conflict_of, "
      "dirty)\n"
      "    VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)\n"
      "    ON CONFLICT (id) DO UPDATE SET\n"
      "        hlc = excluded.hlc, base_hlc = excluded.base_hlc, title = excluded.title, body = excluded.body,\n"
      "        pinned = excluded.pinned, created_at = excluded.created_at, updated_at = excluded.updated_at,\n"
      "        deleted_at = excluded.deleted_at, conflict_of = excluded.conflict_of, dirty = excluded.dirty");
  if (!stmt) return db_failure(stmt.error());
  if (auto bound = stmt->bind_all(op.id, op.hlc, op.base_hlc, op.title, op.body, std::int64_t{op.pinned ? 1 : 0},
                                  op.created_at, op.updated_at, op.deleted_at, op.conflict_of,
                                  std::int64_t{dirty ? 1 : 0});
      !bound)
    return db_failure(bound.error());
  if (auto ran = stmt->run(); !ran) return db_failure(ran.error());
  return {};
}

NotesResult<ApplyOutcome> apply_remote_op(core::Connection& c, core::HybridClock& clock, const NoteOp& received) {
  auto parsed = core::Hlc::parse(received.hlc);
  if (!parsed) return core_failure(std::move(parsed.error()));
  // Must come before any merging: merge_concurrent may take a new stamp from the clock, and that
  // stamp has to be later than the received version.
  clock.observe(*parsed);
  auto found = get_note_op(c, received.id);
  if (!found) return cv::unexpected(found.error());
  // A tombstone for an unknown note is inserted too, so an older version arriving later still
  // meets the deletion.
  if (!*found) {
    if (auto written = upsert_note_op(c, received, false); !written) return cv::unexpected(written.error());
    return ApplyOutcome{Kind::Inserted, {}};
  }
  const NoteOp& local = **found;
  // Equal hlc means equal version; the contents are not compared.
  if (received.hlc == local.hlc) return ApplyOutcome{Kind::Ignored, {}};
  if (received.hlc > local.hlc) {
    // With local at 5, a received 8 based on 5 or later has seen the local text and may replace
    // it; a received 8 based on 3 has not, and goes on to merge_concurrent. A missing base counts
    // as older than every version.
    if (at_least(received.base_hlc, local.hlc)) {
      if (auto written = upsert_note_op(c, received, false); !written) return cv::unexpected(written.error());
      return ApplyOutcome{Kind::FastForwarded, {}};
    }
  } else if (at_least(local.base_hlc, received.hlc)) {
    return ApplyOutcome{Kind::Ignored, {}};
  }
  return merge_concurrent(c, clock, received, local);
}

}  // namespace cv::notes
