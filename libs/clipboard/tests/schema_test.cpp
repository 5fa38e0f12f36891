/*
 * Checks the clipboard's database scripts: their exact text, the tables they make in a new
 * database, and the upgrade of rows stored under version 1. Database::open is given a list of
 * modules and runs their scripts, so a test chooses the schema by choosing the module. UpTo wraps
 * the same module but stops at a given version, which is how an older database is made. SQL then
 * runs on the connection of a lock_connection guard.
 */
#include "cv/clipboard/schema.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cv/core/testing/migrations.hpp"

namespace cv::clipboard {
namespace {

using core::Connection;
using core::Database;
using core::Module;
using core::testing::column;
using core::testing::count;
using core::testing::UpTo;

// Shared by the tests, which pass its address to Database::open.
const ClipboardModule clipboard;

TEST(ClipboardSchema, ScriptsUseCrLfLineEnds) { core::testing::expect_crlf_line_ends(clipboard); }

// An applied script never changes: pinned by length and digest.
TEST(ClipboardSchema, ScriptsAreTheTextsAlreadyApplied) {
  // Each row holds a script's version, length and digest. A change to the schema needs a script
  // with a new version, since an edit to one of these, even to a space, fails here.
  const core::testing::ShippedScript shipped[] = {
      {1, 1394, "dc0358632b1c8002ae5a5a2d04a811bdf5dda96b5c660752078f7195026e808a"},
      {2, 655, "dbd84069bd2b1d82510052f1e2c717913e9861bb43e368de03cbfab723def4e3"},
  };
  core::testing::expect_shipped_scripts(clipboard, "clipboard", shipped);
}

TEST(ClipboardSchema, FreshDatabaseHasFifteenColumnsAndBothIndexes) {
  const Module* const modules[] = {&clipboard};
  auto db = Database::open(":memory:", modules);
  ASSERT_TRUE(db) << db.error().text();
  auto g = lock_connection(*db);
  Connection& c = g->connection();
  // The names come in table order, so this fixes the order of the columns as well as their number.
  EXPECT_EQ(column(c, "SELECT name FROM pragma_table_info('clip_entries')"),
            (std::vector<std::string>{"id", "content", "content_hash", "kind", "source_app", "pinned",
                                      "first_copied_at", "last_copied_at", "copy_count", "mime", "blob", "byte_size",
                                      "width", "height", "thumb"}));
  // SQLite makes an index of its own for a UNIQUE constraint and stores no SQL for it. The filter
  // on sql leaves that one out.
  EXPECT_EQ(
      column(
          c,
          "SELECT name FROM sqlite_schema WHERE type = 'index' AND tbl_name = 'clip_entries' AND sql IS NOT NULL ORDER BY name"),
      (std::vector<std::string>{"clip_kind", "clip_recent"}));
}

TEST(ClipboardSchema, FullTextIndexFollowsOnlyTheContent) {
  const Module* const modules[] = {&clipboard};
  auto db = Database::open(":memory:", modules);
  ASSERT_TRUE(db);
  auto g = lock_connection(*db);
  Connection& c = g->connection();
  // The update changes three columns but not the content, and the entry must still be found
  // exactly once afterwards.
  ASSERT_TRUE(c.execute_batch(
      "INSERT INTO clip_entries (content, content_hash, first_copied_at, last_copied_at) VALUES ('https://example.org/a1b2', x'01', 1, 1);"
      "UPDATE clip_entries SET last_copied_at = 2, copy_count = 3, pinned = 1;"));
  // 'a1b' is only a part of the word a1b2, so a hit shows that the index matches inside words.
  EXPECT_EQ(count(c, "SELECT count(*) FROM clip_fts WHERE clip_fts MATCH 'a1b'"), 1);
  // The content differs but the hash is the same: uniqueness rests on content_hash alone.
  auto dup = c.execute_batch(
      "INSERT INTO clip_entries (content, content_hash, first_copied_at, last_copied_at) VALUES ('x', x'01', 1, 1)");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message, "UNIQUE constraint failed: clip_entries.content_hash");
  ASSERT_TRUE(c.execute_batch("DELETE FROM clip_entries"));
  EXPECT_EQ(count(c, "SELECT count(*) FROM clip_fts WHERE clip_fts MATCH 'a1b'"), 0);
  // With rank 1 the FTS5 check also compares the index with the table it takes its content from,
  // so terms left behind by the delete would fail it.
  ASSERT_TRUE(c.execute_batch("INSERT INTO clip_fts (clip_fts, rank) VALUES ('integrity-check', 1)"));
}

TEST(ClipboardSchema, RowsFromVersionOneGetTheirByteSize) {
  const UpTo clip_v1(clipboard, 1);
  // A shared in-memory database lasts as long as a connection to it is open. So old must stay open
  // until the second open has upgraded the same data.
  const std::string uri = "file:clip_upgrade?mode=memory&cache=shared";
  const Module* const v1[] = {&clip_v1};
  auto old = Database::open(uri, v1);
  ASSERT_TRUE(old);
  {
    // The block ends this hold on the connection before the database is opened again.
    auto g = lock_connection(*old);
    ASSERT_TRUE(g->connection().execute_batch(
        "INSERT INTO clip_entries (content, content_hash, first_copied_at, last_copied_at) VALUES ('caf\xc3\xa9!', x'02', 1, 1);"));
  }
  const Module* const v2[] = {&clipboard};
  auto db = Database::open(uri, v2);
  ASSERT_TRUE(db) << db.error().text();
  auto g = lock_connection(*db);
  // The size is in bytes: the text has 5 characters, but its \xc3\xa9 takes two bytes, which gives
  // 6.
  EXPECT_EQ(column(g->connection(), "SELECT byte_size FROM clip_entries"), (std::vector<std::string>{"6"}));
}

}  // namespace
}  // namespace cv::clipboard
