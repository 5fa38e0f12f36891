/*
 * Holds the SQL that builds the clipboard database and hands it out as an ordered list of numbered
 * migration scripts. The first script creates the entry table, its search index and the triggers
 * that keep the two in step; the second widens the table for pictures and files. Rows written
 * through clip_entries therefore reach the search index without the writer naming it.
 */
#include "cv/clipboard/schema.hpp"

// The scripts keep CR LF line ends, so sqlite_schema holds the same text on
// every installation whichever build created the database.

namespace cv::clipboard {

namespace {

using core::MigrationScript;

// clip_fts keeps only the index and reads the text back from clip_entries by id. FTS5 can
// therefore drop a row's tokens only when the 'delete' command passes the exact old text, which is
// why the triggers use old.content. The update trigger fires for content alone, so a bump of
// last_copied_at leaves the index untouched.
constexpr std::string_view kClipboardV1 =
    "-- One row per distinct copied content; copying it again bumps the row.\r\n"
    "CREATE TABLE clip_entries (\r\n"
    "    id              INTEGER PRIMARY KEY,\r\n"
    "    content         TEXT NOT NULL,\r\n"
    "    content_hash    BLOB NOT NULL UNIQUE, -- BLAKE3 of the content, for de-duplication\r\n"
    "    kind            TEXT NOT NULL DEFAULT 'text',\r\n"
    "    source_app      TEXT,\r\n"
    "    pinned          INTEGER NOT NULL DEFAULT 0,\r\n"
    "    first_copied_at INTEGER NOT NULL,\r\n"
    "    last_copied_at  INTEGER NOT NULL,\r\n"
    "    copy_count      INTEGER NOT NULL DEFAULT 1\r\n"
    ");\r\n"
    "CREATE INDEX clip_recent ON clip_entries (pinned DESC, last_copied_at DESC);\r\n"
    "-- Trigram tokens give substring search (a number, part of a word or URL).\r\n"
    "CREATE VIRTUAL TABLE clip_fts USING fts5(\r\n"
    "    content,\r\n"
    "    content = 'clip_entries',\r\n"
    "    content_rowid = 'id',\r\n"
    "    tokenize = 'trigram remove_diacritics 1'\r\n"
    ");\r\n"
    "CREATE TRIGGER clip_fts_ai AFTER INSERT ON clip_entries BEGIN\r\n"
    "    INSERT INTO clip_fts (rowid, content) VALUES (new.id, new.content);\r\n"
    "END;\r\n"
    "CREATE TRIGGER clip_fts_ad AFTER DELETE ON clip_entries BEGIN\r\n"
    "    INSERT INTO clip_fts (clip_fts, rowid, content) VALUES ('delete', old.id, old.content);\r\n"
    "END;\r\n"
    "CREATE TRIGGER clip_fts_au AFTER UPDATE OF content ON clip_entries BEGIN\r\n"
    "    INSERT INTO clip_fts (clip_fts, rowid, content) VALUES ('delete', old.id, old.content);\r\n"
    "    INSERT INTO clip_fts (rowid, content) VALUES (new.id, new.content);\r\n"
    "END;\r\n";

// SQLite adds a NOT NULL column to an existing table only with a non-null default, hence DEFAULT 0
// before the UPDATE fills it in. length() of a TEXT counts characters, so the cast to BLOB is what
// yields bytes: "é" gives 2, not 1.
constexpr std::string_view kClipboardV2 =
    "-- Pictures and copied files: picture bytes live in files named by blob,\r\n"
    "-- the row keeps a small PNG thumbnail for the list.\r\n"
    "ALTER TABLE clip_entries ADD COLUMN mime TEXT;\r\n"
    "ALTER TABLE clip_entries ADD COLUMN blob TEXT;\r\n"
    "ALTER TABLE clip_entries ADD COLUMN byte_size INTEGER NOT NULL DEFAULT 0;\r\n"
    "ALTER TABLE clip_entries ADD COLUMN width INTEGER;\r\n"
    "ALTER TABLE clip_entries ADD COLUMN height INTEGER;\r\n"
    "ALTER TABLE clip_entries ADD COLUMN thumb BLOB;\r\n"
    "-- Rows from before get the UTF-8 byte length of their content.\r\n"
    "UPDATE clip_entries SET byte_size = length(CAST(content AS BLOB));\r\n"
    "CREATE INDEX clip_kind ON clip_entries (kind, last_copied_at DESC);\r\n";

// Version 2 alters the table that version 1 creates, so the order matters.
constexpr MigrationScript kClipboardScripts[] = {{kClipboardV1, 1}, {kClipboardV2, 2}};

}  // namespace

std::span<const MigrationScript> ClipboardModule::migrations() const { return kClipboardScripts; }

}  // namespace cv::clipboard
