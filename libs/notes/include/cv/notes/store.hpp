// The notes store: plain functions over the notes table. Every function takes
// the connection its caller has locked; the writers also take the hybrid
// clock that stamps each new version, whose physical time is the time the
// rows record. A write and the read of its result form one unit: either both
// happen or the call fails and nothing was written.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cv/core/clock.hpp"
#include "cv/core/sqlite.hpp"
#include "cv/notes/error.hpp"
#include "cv/records/notes.hpp"

namespace cv::notes {

using records::Note;

// The columns every read of a Note selects, in note_row's order.
inline constexpr std::string_view kNoteColumns = "id, title, body, pinned, created_at, updated_at, conflict_of, hlc";

// An edit: an absent field keeps the stored value. `base_version` is the
// version the edit was made on, when the editor knows it; `base_updated_at`
// its update time, which an editor's draft of an older program kept instead.
struct NotePatch {
  std::optional<std::string> title;
  std::optional<std::string> body;
  std::optional<bool> pinned;
  std::optional<std::int64_t> base_updated_at = std::nullopt;
  std::optional<std::string> base_version = std::nullopt;
};

struct NoteText {
  std::string title;
  std::string body;
  friend bool operator==(const NoteText&, const NoteText&) = default;
};

// Both texts without white space at their ends, line feeds in the title made
// spaces; Empty when nothing is left of either.
NotesResult<NoteText> normalize_note_text(std::string_view title, std::string_view body);

NotesResult<Note> create_note(core::Connection& c, core::HybridClock& clock, std::string_view title,
                              std::string_view body);
// A live note; NotFound for an unknown or deleted id.
NotesResult<Note> get_note(core::Connection& c, std::string_view id);
// A live note, or none when the id is unknown or the note deleted.
NotesResult<std::optional<Note>> find_note(core::Connection& c, std::string_view id);
// Live notes, pinned first, then the newest update first.
NotesResult<std::vector<Note>> list_notes(core::Connection& c, std::uint32_t limit);
// An edit that changes nothing writes nothing and answers the stored note. An
// edit of the text made on a version older than the stored one (another
// device's arrived meanwhile) overwrites neither: it is kept as a conflict
// copy of the note, which is answered, as a merge keeps concurrent edits. An
// edit of the text made on a version that a deletion from another device
// followed brings the note back with the edit, as a deletion never destroys
// a live edit in a merge.
NotesResult<Note> update_note(core::Connection& c, core::HybridClock& clock, std::string_view id,
                              const NotePatch& patch);
// A tombstone: the row stays, for sync to carry the deletion.
NotesResult<void> delete_note(core::Connection& c, core::HybridClock& clock, std::string_view id);
// Makes the row live again (also one that is live), as a new version.
NotesResult<Note> restore_note(core::Connection& c, core::HybridClock& clock, std::string_view id);

// A value bound to one of the caller's parameters of write_version.
using SqlValue = std::variant<std::int64_t, std::string>;

// The one place a note gets a new version: runs the caller's assignments
// (parameters ?1 to ?n for `values`) together with the version bookkeeping.
// NotFound when no row has the id, tombstones included.
NotesResult<void> write_version(core::Connection& c, core::HybridClock& clock, std::string_view id,
                                std::string_view assignments, std::span<const SqlValue> values);

// A row of the kNoteColumns, by position.
NotesResult<Note> note_row(const core::Statement& row);

}  // namespace cv::notes
