// Note versions as sync moves them between devices, and the merge of a
// received version into the notes table. Every function takes the connection
// its caller has locked; none opens a transaction, because the sync engine
// applies a whole batch in one of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cv/core/clock.hpp"
#include "cv/core/sqlite.hpp"
#include "cv/notes/error.hpp"
#include "cv/notes/note_op.hpp"

namespace cv::notes {

// The columns every read of a NoteOp selects, in note_op_row's order.
inline constexpr std::string_view kNoteOpColumns =
    "id, hlc, base_hlc, title, body, pinned, created_at, updated_at, deleted_at, conflict_of";

struct ApplyOutcome {
  enum class Kind {
    Inserted,       // the note was new here
    FastForwarded,  // the received version descends from the local one and replaced it
    Ignored,        // nothing written: the same version, or one the local row already contains
    Merged,         // concurrent versions settled on one row
    Conflict,       // concurrent text edits: the loser lives on as a copy
  };
  Kind kind;
  std::string conflict_id;  // the copy's id, for Conflict only
  friend bool operator==(const ApplyOutcome&, const ApplyOutcome&) = default;
};

NotesResult<NoteOp> note_op_row(const core::Statement& row);
// Any row, tombstone or not.
NotesResult<std::optional<NoteOp>> get_note_op(core::Connection& c, std::string_view id);
// Every row, in version order.
NotesResult<std::vector<NoteOp>> all_note_ops(core::Connection& c);
// The rows waiting to be pushed, in version order.
NotesResult<std::vector<NoteOp>> dirty_note_ops(core::Connection& c);
// Clears the upload mark of each row that still holds the pushed version;
// stops at the first failure.
NotesResult<void> mark_pushed(core::Connection& c, std::span<const NoteOp> pushed);
// Writes the version as the whole row, inserted or replacing the row of its id.
NotesResult<void> upsert_note_op(core::Connection& c, const NoteOp& op, bool dirty);

// Merges a version received from another device. An unreadable hlc leaves
// table and clock untouched; every other received version moves the clock
// past it, also one that ends up ignored.
NotesResult<ApplyOutcome> apply_remote_op(core::Connection& c, core::HybridClock& clock, const NoteOp& received);

}  // namespace cv::notes
