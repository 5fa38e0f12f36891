/*
 * Checks the notes module's migration scripts and the database they build. The scripts are
 * compared with recorded lengths and digests, a fresh in-memory database is inspected for its
 * columns, and a database holding a version 1 row is opened again with both scripts. The remaining
 * test drives the full-text index through plain SQL on notes, without the store functions.
 */
#include "cv/notes/schema.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cv/core/testing/migrations.hpp"

namespace cv::notes {
namespace {

using core::Connection;
using core::Database;
using core::Module;
using core::testing::column;
using core::testing::count;
using core::testing::UpTo;

const NotesModule notes_module;

TEST(NotesSchema, ScriptsUseCrLfLineEnds) { core::testing::expect_crlf_line_ends(notes_module); }

// An applied script never changes: pinned by length and digest.
TEST(NotesSchema, ScriptsAreTheTextsAlreadyApplied) {
  // Number, length and digest of a script. A schema change goes into a further script with a row
  // of its own, because an edit to either text fails here.
  const core::testing::ShippedScript shipped[] = {
      {1, 1463, "af63ce707bfd147e439ce4d09718d42c12b0a4d0dfb8033ddee67757b0480281"},
      {2, 1170, "701db0445515fb04e584f19d7c7307bb1f7ff56758b94c4d75c7216c668cd6db"},
  };
  core::testing::expect_shipped_scripts(notes_module, "notes", shipped);
}

TEST(NotesSchema, FreshDatabaseHasTheNotesTableAndAnEmptyIndex) {
  const Module* const modules[] = {&notes_module};
  auto db = Database::open(":memory:", modules);
  ASSERT_TRUE(db) << db.error().text();
  auto g = lock_connection(*db);
  Connection& c = g->connection();
  // The vectors compare in order, so this pins the position of the columns as well as their names.
  EXPECT_EQ(column(c, "SELECT name FROM pragma_table_info('notes')"),
            (std::vector<std::string>{"seq", "id", "body", "pinned", "created_at", "updated_at", "hlc", "base_hlc",
                                      "deleted_at", "conflict_of", "dirty", "title"}));
  EXPECT_EQ(column(c, "SELECT name FROM pragma_table_info('notes_fts')"), (std::vector<std::string>{"title", "body"}));
  EXPECT_EQ(count(c, "SELECT count(*) FROM notes_fts"), 0);
}

TEST(NotesSchema, NotesFromVersionOneGetATitleAndStayFindable) {
  const UpTo notes_v1(notes_module, 1);
  // A shared in-memory database: the second open sees the first one's rows.
  const std::string uri = "file:notes_upgrade?mode=memory&cache=shared";
  const Module* const v1[] = {&notes_v1};
  // SQLite drops a shared in-memory database when its last connection closes, so old has to stay
  // open until the second open below has happened.
  auto old = Database::open(uri, v1);
  ASSERT_TRUE(old) << old.error().text();
  {
    // The block ends the guard's life before the same database is opened again.
    auto g = lock_connection(*old);
    ASSERT_TRUE(g->connection().execute_batch(
        "INSERT INTO notes (id, body, created_at, updated_at, hlc) VALUES ('n1', 'Café au lait', 1, 1, 'h');"));
  }
  const Module* const v2[] = {&notes_module};
  auto db = Database::open(uri, v2);
  ASSERT_TRUE(db) << db.error().text();
  auto g = lock_connection(*db);
  Connection& c = g->connection();
  EXPECT_EQ(column(c, "SELECT title FROM notes"), (std::vector<std::string>{""}));
  // The row was written before the second script ran, and the unaccented, lower-case word still
  // finds 'Café'.
  EXPECT_EQ(
      column(c, "SELECT n.id FROM notes_fts JOIN notes n ON n.seq = notes_fts.rowid WHERE notes_fts MATCH 'cafe'"),
      (std::vector<std::string>{"n1"}));
}

TEST(NotesSchema, FullTextIndexFollowsOnlyTheIndexedColumns) {
  const Module* const modules[] = {&notes_module};
  auto db = Database::open(":memory:", modules);
  ASSERT_TRUE(db);
  auto g = lock_connection(*db);
  Connection& c = g->connection();
  ASSERT_TRUE(c.execute_batch(
      "INSERT INTO notes (id, title, body, created_at, updated_at, hlc) VALUES ('n1', 'Groceries', 'milk and bread', 1, 1, 'h');"
      "UPDATE notes SET pinned = 1, dirty = 0, hlc = 'h2', deleted_at = 5;"));
  // The note still matches with deleted_at set: the index keeps deleted notes, so a query has to
  // filter them out through notes.
  EXPECT_EQ(count(c, "SELECT count(*) FROM notes_fts WHERE notes_fts MATCH 'milk'"), 1);
  ASSERT_TRUE(c.execute_batch("UPDATE notes SET body = 'eggs', title = 'Shopping'"));
  EXPECT_EQ(count(c, "SELECT count(*) FROM notes_fts WHERE notes_fts MATCH 'milk OR groceries'"), 0);
  EXPECT_EQ(count(c, "SELECT count(*) FROM notes_fts WHERE notes_fts MATCH 'eggs AND shopping'"), 1);
  // The index stays consistent with its content table.
  ASSERT_TRUE(c.execute_batch("INSERT INTO notes_fts (notes_fts, rank) VALUES ('integrity-check', 1)"));
}

}  // namespace
}  // namespace cv::notes
