/*
 * Holds the SQL that builds the notes table and its full-text index in two steps, handed out
 * through NotesModule::migrations. The first script creates the table, its indexes and a body-only
 * search index; the second adds titles and replaces that search index. Triggers on notes carry
 * inserts, deletes and text changes into notes_fts, so writers touch only notes.
 */
#include "cv/notes/schema.hpp"

// The scripts keep CR LF line ends, so sqlite_schema holds the same text on
// every installation whichever build created the database.

namespace cv::notes {

namespace {

using core::MigrationScript;

// FTS5 keeps no copy of the text here, so a 'delete' entry must pass the old values exactly as
// indexed, or stale terms stay behind. An update therefore removes the old text before adding the
// new. The update trigger fires only when body is among the assigned columns: setting deleted_at
// or pinned alone leaves the index as it was, and tombstones can still match.
constexpr std::string_view kNotesV1 =
    "-- One row per note; a deleted note stays as a tombstone for sync.\r\n"
    "CREATE TABLE notes (\r\n"
    "    seq         INTEGER PRIMARY KEY, -- explicit rowid: VACUUM must not renumber what notes_fts points at\r\n"
    "    id          TEXT NOT NULL UNIQUE,\r\n"
    "    body        TEXT NOT NULL,\r\n"
    "    pinned      INTEGER NOT NULL DEFAULT 0,\r\n"
    "    created_at  INTEGER NOT NULL,\r\n"
    "    updated_at  INTEGER NOT NULL,\r\n"
    "    hlc         TEXT NOT NULL,\r\n"
    "    base_hlc    TEXT,\r\n"
    "    deleted_at  INTEGER,\r\n"
    "    conflict_of TEXT,\r\n"
    "    dirty       INTEGER NOT NULL DEFAULT 1 -- still to be pushed to the sync service\r\n"
    ");\r\n"
    "CREATE INDEX notes_list ON notes (deleted_at, pinned DESC, updated_at DESC);\r\n"
    "CREATE INDEX notes_dirty ON notes (dirty) WHERE dirty = 1;\r\n"
    "-- External-content index: the text lives in notes, the index only here.\r\n"
    "CREATE VIRTUAL TABLE notes_fts USING fts5(\r\n"
    "    body,\r\n"
    "    content = 'notes',\r\n"
    "    content_rowid = 'seq',\r\n"
    "    tokenize = 'unicode61 remove_diacritics 2'\r\n"
    ");\r\n"
    "CREATE TRIGGER notes_fts_ai AFTER INSERT ON notes BEGIN\r\n"
    "    INSERT INTO notes_fts (rowid, body) VALUES (new.seq, new.body);\r\n"
    "END;\r\n"
    "CREATE TRIGGER notes_fts_ad AFTER DELETE ON notes BEGIN\r\n"
    "    INSERT INTO notes_fts (notes_fts, rowid, body) VALUES ('delete', old.seq, old.body);\r\n"
    "END;\r\n"
    "CREATE TRIGGER notes_fts_au AFTER UPDATE OF body ON notes BEGIN\r\n"
    "    INSERT INTO notes_fts (notes_fts, rowid, body) VALUES ('delete', old.seq, old.body);\r\n"
    "    INSERT INTO notes_fts (rowid, body) VALUES (new.seq, new.body);\r\n"
    "END;\r\n";

// FTS5 tables can't gain columns, so notes_fts is dropped and created again. Its triggers belong
// to notes and would outlive it, so they go first, freeing their names. The rebuild comes last
// because the new index starts empty while notes may already hold rows. Title comes first to line
// up with kWeights in relevance.cpp.
constexpr std::string_view kNotesV2 =
    "-- Notes get an optional title; search covers title and body.\r\n"
    "ALTER TABLE notes ADD COLUMN title TEXT NOT NULL DEFAULT '';\r\n"
    "DROP TRIGGER notes_fts_ai;\r\n"
    "DROP TRIGGER notes_fts_ad;\r\n"
    "DROP TRIGGER notes_fts_au;\r\n"
    "DROP TABLE notes_fts;\r\n"
    "-- Column order matters: search weighs title before body.\r\n"
    "CREATE VIRTUAL TABLE notes_fts USING fts5(\r\n"
    "    title,\r\n"
    "    body,\r\n"
    "    content = 'notes',\r\n"
    "    content_rowid = 'seq',\r\n"
    "    tokenize = 'unicode61 remove_diacritics 2'\r\n"
    ");\r\n"
    "CREATE TRIGGER notes_fts_ai AFTER INSERT ON notes BEGIN\r\n"
    "    INSERT INTO notes_fts (rowid, title, body) VALUES (new.seq, new.title, new.body);\r\n"
    "END;\r\n"
    "CREATE TRIGGER notes_fts_ad AFTER DELETE ON notes BEGIN\r\n"
    "    INSERT INTO notes_fts (notes_fts, rowid, title, body) VALUES ('delete', old.seq, old.title, old.body);\r\n"
    "END;\r\n"
    "CREATE TRIGGER notes_fts_au AFTER UPDATE OF title, body ON notes BEGIN\r\n"
    "    INSERT INTO notes_fts (notes_fts, rowid, title, body) VALUES ('delete', old.seq, old.title, old.body);\r\n"
    "    INSERT INTO notes_fts (rowid, title, body) VALUES (new.seq, new.title, new.body);\r\n"
    "END;\r\n"
    "-- Index every existing note anew from the content table.\r\n"
    "INSERT INTO notes_fts (notes_fts) VALUES ('rebuild');\r\n";

// The order matters: the second script alters the table and drops the triggers that the first one
// creates.
constexpr MigrationScript kNotesScripts[] = {{kNotesV1, 1}, {kNotesV2, 2}};

}  // namespace

// The span points at an array with static storage, so it stays valid after the call.
std::span<const MigrationScript> NotesModule::migrations() const { return kNotesScripts; }

}  // namespace cv::notes
