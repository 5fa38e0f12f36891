/*
 * Reads and writes rows of the notes table, giving results back as Note values or as errors. Text
 * is normalized before a create or an update stores it, and rows come back through note_row.
 * Changes to an existing row go through write_version, which stamps a new clock version and marks
 * the row dirty. A text edit based on an outdated version is stored as a separate conflict copy
 * instead of overwriting the row. Deletion sets deleted_at and keeps the row, so a later edit or a
 * restore still finds the text.
 */
#include "cv/notes/store.hpp"

#include <fmt/format.h>

#include "cv/core/ids.hpp"
#include "rows.hpp"
#include "unicode.hpp"

namespace cv::notes {
using detail::in_write_unit;

// Expects a statement whose parameters are already bound. The first step or decoding error drops
// the notes gathered so far, so the caller gets the whole list or an error; no rows gives an empty
// vector.
NotesResult<std::vector<Note>> detail::collect_notes(core::Statement& stmt) {
  std::vector<Note> notes;
  for (;;) {
    auto more = stmt.step();
    if (!more) return db_failure(std::move(more.error()));
    if (!*more) return notes;
    auto note = note_row(stmt);
    if (!note) return cv::unexpected(std::move(note.error()));
    notes.push_back(std::move(*note));
  }
}

// Refuses the pair when nothing but white space is in either text; a title or a body alone is
// enough. The title " a\nb " with an empty body gives "a b" and "".
NotesResult<NoteText> normalize_note_text(std::string_view title, std::string_view body) {
  const std::string_view t = detail::trim_white_space(title);
  const std::string_view b = detail::trim_white_space(body);
  if (t.empty() && b.empty()) return cv::unexpected(NotesError(NotesError::Empty{}));
  NoteText text{std::string(t), std::string(b)};
  // Runs after trimming, so line feeds at the ends are gone and those left inside become spaces.
  // The body keeps its line feeds.
  for (char& ch : text.title)
    if (ch == '\n') ch = ' ';
  return text;
}

// Reads by position, so a query must select the columns in the order of kNoteColumns; a change
// there has to be matched here. The first column that fails to read ends the decoding with its
// error.
NotesResult<Note> note_row(const core::Statement& row) {
  auto id = detail::text_column(row, 0);
  if (!id) return cv::unexpected(id.error());
  auto title = detail::text_column(row, 1);
  if (!title) return cv::unexpected(title.error());
  auto body = detail::text_column(row, 2);
  if (!body) return cv::unexpected(body.error());
  auto pinned = detail::integer_column(row, 3);
  if (!pinned) return cv::unexpected(pinned.error());
  auto created = detail::integer_column(row, 4);
  if (!created) return cv::unexpected(created.error());
  auto updated = detail::integer_column(row, 5);
  if (!updated) return cv::unexpected(updated.error());
  auto conflict_of = detail::optional_text_column(row, 6);
  if (!conflict_of) return cv::unexpected(conflict_of.error());
  auto version = detail::text_column(row, 7);
  if (!version) return cv::unexpected(version.error());
  return Note{std::move(*id), std::move(*title), std::move(*body),        *pinned != 0,
              *created,       *updated,          std::move(*conflict_of), std::move(*version)};
}

namespace {

// A new note, or a conflict copy of the note `conflict_of`; the caller holds the write unit.
NotesResult<Note> insert_note(core::Connection& c, core::HybridClock& clock, const NoteText& text,
                              std::optional<std::string> conflict_of) {
  const std::string id = core::new_id();
  const std::int64_t now = clock.wall_ms();
  const std::string version = clock.now().text();
  // ?4 fills both created_at and updated_at, so a new note starts with equal times. dirty = 1
  // marks it as not pushed yet.
  auto stmt = c.prepare(
      "INSERT INTO notes (id, title, body, created_at, updated_at, hlc, dirty, conflict_of) "
      "VALUES (?1, ?2, ?3, ?4, ?4, ?5, 1, ?6)");
  if (!stmt) return db_failure(stmt.error());
  if (auto bound = stmt->bind_all(id, text.title, text.body, now); !bound) return db_failure(bound.error());
  if (auto bound = stmt->bind(5, version); !bound) return db_failure(bound.error());
  if (auto bound = stmt->bind(6, conflict_of); !bound) return db_failure(bound.error());
  if (auto ran = stmt->run(); !ran) return db_failure(ran.error());
  // Reads the row back, so the caller gets what the table holds, the new id and version included.
  return get_note(c, id);
}

}  // namespace

// Normalizes before the write unit starts, so a note without text is refused before anything is
// written.
NotesResult<Note> create_note(core::Connection& c, core::HybridClock& clock, std::string_view title,
                              std::string_view body) {
  auto text = normalize_note_text(title, body);
  if (!text) return cv::unexpected(text.error());
  return in_write_unit(c, [&]() { return insert_note(c, clock, *text, std::nullopt); });
}

// Keeps three outcomes apart: a database or decoding error, no live note (an empty optional), and
// the note. A tombstone looks the same as a missing row.
NotesResult<std::optional<Note>> find_note(core::Connection& c, std::string_view id) {
  auto stmt = c.prepare(fmt::format("SELECT {} FROM notes WHERE id = ?1 AND deleted_at IS NULL", kNoteColumns));
  if (!stmt) return db_failure(stmt.error());
  if (auto bound = stmt->bind(1, id); !bound) return db_failure(bound.error());
  auto row = stmt->step();
  if (!row) return db_failure(row.error());
  if (!*row) return std::optional<Note>();
  auto note = note_row(*stmt);
  if (!note) return cv::unexpected(note.error());
  return std::optional<Note>(std::move(*note));
}

NotesResult<Note> get_note(core::Connection& c, std::string_view id) {
  auto found = find_note(c, id);
  if (!found) return cv::unexpected(found.error());
  if (!*found) return cv::unexpected(NotesError(NotesError::NotFound{std::string(id)}));
  return std::move(**found);
}

// The limit applies after sorting, so pinned notes use it up first: with three pinned notes and a
// limit of 2, no unpinned note is returned.
NotesResult<std::vector<Note>> list_notes(core::Connection& c, std::uint32_t limit) {
  static const std::string sql = fmt::format(
      "SELECT {} FROM notes WHERE deleted_at IS NULL\n         ORDER BY pinned DESC, updated_at DESC LIMIT ?1",
      kNoteColumns);
  auto stmt = c.prepare_cached(sql);
  if (!stmt) return db_failure(stmt.error());
  if (auto bound = stmt->bind(1, limit); !bound) return db_failure(bound.error());
  return detail::collect_notes(*stmt);
}

// The caller numbers its placeholders ?1 to ?n in the order of `values`; the version, time and id
// follow. For "title = ?1, body = ?2, pinned = ?3" n is 3, so hlc is ?4, updated_at ?5 and the id
// ?6. `assignments` is pasted into the SQL, so data belongs in `values`.
NotesResult<void> write_version(core::Connection& c, core::HybridClock& clock, std::string_view id,
                                std::string_view assignments, std::span<const SqlValue> values) {
  const std::size_t n = values.size();
  const std::string version = clock.now().text();
  const std::int64_t now = clock.wall_ms();
  // SQL evaluates the right-hand sides on the row as it was, so base_hlc sees the old hlc and
  // dirty. Editing a clean row at version v1 records v1 as base; a second edit finds dirty = 1 and
  // keeps v1.
  auto stmt = c.prepare(
      fmt::format("UPDATE notes SET {},\n            base_hlc = CASE WHEN dirty = 0 THEN hlc ELSE base_hlc END,\n"
                  "            hlc = ?{}, updated_at = ?{}, dirty = 1\n         WHERE id = ?{}",
                  assignments, n + 1, n + 2, n + 3));
  if (!stmt) return db_failure(stmt.error());
  int index = 0;
  for (const SqlValue& value : values) {
    // Parameters count from 1, hence the increment before use; the same counter runs on through
    // the three values below.
    auto bound = std::visit([&](const auto& v) { return stmt->bind(++index, v); }, value);
    if (!bound) return db_failure(bound.error());
  }
  if (auto bound = stmt->bind(++index, version); !bound) return db_failure(bound.error());
  if (auto bound = stmt->bind(++index, now); !bound) return db_failure(bound.error());
  if (auto bound = stmt->bind(++index, id); !bound) return db_failure(bound.error());
  if (auto ran = stmt->run(); !ran) return db_failure(ran.error());
  // The WHERE clause does not look at deleted_at, so a tombstone counts as found. restore_note and
  // the revival in update_note depend on that.
  if (c.changes() == 0) return cv::unexpected(NotesError(NotesError::NotFound{std::string(id)}));
  return {};
}

namespace {

// A tombstone's title and body; none when no row has the id or the note is live.
NotesResult<std::optional<NoteText>> deleted_text(core::Connection& c, std::string_view id) {
  auto stmt = c.prepare("SELECT title, body FROM notes WHERE id = ?1 AND deleted_at IS NOT NULL");
  if (!stmt) return db_failure(stmt.error());
  if (auto bound = stmt->bind(1, id); !bound) return db_failure(bound.error());
  auto row = stmt->step();
  if (!row) return db_failure(row.error());
  if (!*row) return std::optional<NoteText>();
  auto title = detail::text_column(*stmt, 0);
  if (!title) return cv::unexpected(title.error());
  auto body = detail::text_column(*stmt, 1);
  if (!body) return cv::unexpected(body.error());
  return std::optional<NoteText>(NoteText{std::move(*title), std::move(*body)});
}

// base_version decides alone when present; base_updated_at is a fallback. A patch with neither
// counts as current and overwrites the stored text.
bool made_on_an_older_version(const NotePatch& patch, const Note& stored) {
  if (patch.base_version) return *patch.base_version != stored.version;
  return patch.base_updated_at && *patch.base_updated_at != stored.updated_at;
}

}  // namespace

// Fields missing from the patch keep their stored values. The result is the revived note, the
// unchanged note, a conflict copy or the updated note, so the returned id can differ from `id`.
NotesResult<Note> update_note(core::Connection& c, core::HybridClock& clock, std::string_view id,
                              const NotePatch& patch) {
  auto found = find_note(c, id);
  if (!found) return cv::unexpected(found.error());
  if (!*found) {
    // Deleted on another device while an editor had it open: the edit brings it back.
    const bool editor = patch.base_version || patch.base_updated_at;
    // Revival needs a base and new text. A patch with just a pin, or without a base, takes the
    // default result, whose empty optional leads to NotFound below.
    auto gone = editor && (patch.title || patch.body) ? deleted_text(c, id) : NotesResult<std::optional<NoteText>>();
    if (!gone) return cv::unexpected(gone.error());
    if (!*gone) return cv::unexpected(NotesError(NotesError::NotFound{std::string(id)}));
    auto text = normalize_note_text(patch.title.value_or((*gone)->title), patch.body.value_or((*gone)->body));
    if (!text) return cv::unexpected(text.error());
    return in_write_unit(c, [&]() -> NotesResult<Note> {
      std::vector<SqlValue> values{std::move(text->title), std::move(text->body)};
      if (patch.pinned) values.emplace_back(std::int64_t{*patch.pinned ? 1 : 0});
      // ?3 may appear here just when a third value was added above; otherwise the numbers that
      // write_version appends would be off by one.
      const std::string_view assignments = patch.pinned ? "title = ?1, body = ?2, deleted_at = NULL, pinned = ?3"
                                                        : "title = ?1, body = ?2, deleted_at = NULL";
      if (auto written = write_version(c, clock, id, assignments, values); !written)
        return cv::unexpected(written.error());
      return get_note(c, id);
    });
  }
  const Note& stored = **found;
  auto text = normalize_note_text(patch.title ? *patch.title : stored.title, patch.body ? *patch.body : stored.body);
  if (!text) return cv::unexpected(text.error());
  const bool pinned = patch.pinned.value_or(stored.pinned);
  // Compares normalized text, so an added trailing space writes nothing and the version stays.
  // Coming before the base check, it also spares an outdated editor a copy when its text equals
  // the stored one.
  if (text->title == stored.title && text->body == stored.body && pinned == stored.pinned) return stored;
  const bool text_changed = text->title != stored.title || text->body != stored.body;
  if (text_changed && made_on_an_older_version(patch, stored)) {
    return in_write_unit(c, [&]() -> NotesResult<Note> {
      // A pin change belongs to the original note even when the text goes to a copy.
      if (pinned != stored.pinned) {
        const SqlValue values[] = {std::int64_t{pinned ? 1 : 0}};
        if (auto written = write_version(c, clock, id, "pinned = ?1", values); !written)
          return cv::unexpected(written.error());
      }
      return insert_note(c, clock, *text, std::string(id));
    });
  }
  return in_write_unit(c, [&]() -> NotesResult<Note> {
    const SqlValue values[] = {std::move(text->title), std::move(text->body), std::int64_t{pinned ? 1 : 0}};
    if (auto written = write_version(c, clock, id, "title = ?1, body = ?2, pinned = ?3", values); !written)
      return cv::unexpected(written.error());
    return get_note(c, id);
  });
}

// The lookup makes a second deletion fail with NotFound; write_version alone would match the
// tombstone and stamp it again.
NotesResult<void> delete_note(core::Connection& c, core::HybridClock& clock, std::string_view id) {
  if (auto stored = get_note(c, id); !stored) return cv::unexpected(stored.error());
  const SqlValue values[] = {clock.wall_ms()};
  return write_version(c, clock, id, "deleted_at = ?1", values);
}

// There are no values, so the version, time and id become ?1 to ?3. A live note is accepted too
// and gets a new version.
NotesResult<Note> restore_note(core::Connection& c, core::HybridClock& clock, std::string_view id) {
  return in_write_unit(c, [&]() -> NotesResult<Note> {
    if (auto written = write_version(c, clock, id, "deleted_at = NULL", {}); !written)
      return cv::unexpected(written.error());
    return get_note(c, id);
  });
}

}  // namespace cv::notes
