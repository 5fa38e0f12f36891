/*
 * Checks the migration scripts of the notes and clipboard modules by running them on in-memory
 * databases and querying the result. Fresh databases show the final tables and whether the
 * full-text indexes follow their rows. For upgrades, UpTo cuts a module down to its early scripts,
 * a row is stored under that schema, and a second open with the whole module must carry the row
 * over. The upgrade tests keep the first database open meanwhile, since the shared one lives only
 * as long as a connection to it.
 */
#include "cv/core/schema.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace cv::core {
namespace {

const NotesModule notes;
const ClipboardModule clipboard;

// Runs one query and returns the first column of every row as text.
std::vector<std::string> column(Connection& c, std::string_view sql) {
  auto stmt = c.prepare(sql);
  EXPECT_TRUE(stmt) << stmt.error().message;
  std::vector<std::string> out;
  while (stmt && *stmt->step()) out.push_back(stmt->column_text(0));
  return out;
}

// A query without rows makes at(0) throw, so a query that cannot be prepared ends the test instead
// of passing for a count of zero.
std::int64_t count(Connection& c, std::string_view sql) { return std::stoll(column(c, sql).at(0)); }

// The scripts of one module before `version`, as an earlier build applied them.
class UpTo final : public Module {
 public:
  UpTo(const Module& m, std::uint32_t last) : m_(m) {
    for (const auto& s : m.migrations())
      if (s.version <= last) scripts_.push_back(s);
  }
  // The cut-down module carries the name of the one it wraps, so both opens of an upgrade test
  // present the same module to the database.
  std::string_view name() const override { return m_.name(); }
  // The span points into scripts_, so it is valid only while this object lives.
  std::span<const MigrationScript> migrations() const override { return scripts_; }

 private:
  // Held by reference: the wrapped module must outlive this object, as the two constants at the
  // top do.
  const Module& m_;
  std::vector<MigrationScript> scripts_;
};

TEST(Schema, ScriptsUseCrLfLineEnds) {
  // The casts give both list elements one type, without which the loop could not deduce the type
  // of the list.
  for (const Module* m : {static_cast<const Module*>(&notes), static_cast<const Module*>(&clipboard)}) {
    for (const auto& s : m->migrations()) {
      ASSERT_FALSE(s.sql.empty());
      for (std::size_t i = 0; i < s.sql.size(); ++i) {
        if (s.sql[i] == '\n') {
          ASSERT_TRUE(i > 0 && s.sql[i - 1] == '\r') << m->name() << " " << s.version;
        }
      }
    }
  }
}

TEST(Schema, FreshDatabaseHasTheTablesOfBothModules) {
  const Module* const modules[] = {&notes, &clipboard};
  auto db = Database::open(":memory:", modules);
  ASSERT_TRUE(db) << db.error().display();
  auto g = lock_connection(*db);
  Connection& c = g->connection();
  // The columns come back in table order, so this fixes their order as well as their names. A
  // column added to an existing table goes to the end.
  EXPECT_EQ(column(c, "SELECT name FROM pragma_table_info('notes')"),
            (std::vector<std::string>{"seq", "id", "body", "pinned", "created_at", "updated_at", "hlc", "base_hlc",
                                      "deleted_at", "conflict_of", "dirty", "title"}));
  EXPECT_EQ(column(c, "SELECT name FROM pragma_table_info('notes_fts')"), (std::vector<std::string>{"title", "body"}));
  EXPECT_EQ(count(c, "SELECT count(*) FROM notes_fts"), 0);
  EXPECT_EQ(column(c, "SELECT name FROM pragma_table_info('clip_entries')"),
            (std::vector<std::string>{"id", "content", "content_hash", "kind", "source_app", "pinned", "first_copied_at",
                                      "last_copied_at", "copy_count", "mime", "blob", "byte_size", "width", "height", "thumb"}));
  // SQLite keeps no SQL text for the indexes it makes itself for UNIQUE constraints; the filter
  // leaves those out, such as the one behind content_hash.
  EXPECT_EQ(column(c, "SELECT name FROM sqlite_schema WHERE type = 'index' AND tbl_name = 'clip_entries' AND sql IS NOT NULL ORDER BY name"),
            (std::vector<std::string>{"clip_kind", "clip_recent"}));
}

TEST(Schema, NotesFromVersionOneGetATitleAndStayFindable) {
  const UpTo notes_v1(notes, 1);
  // A shared in-memory database: the second open sees the first one's rows.
  const std::string uri = "file:notes_upgrade?mode=memory&cache=shared";
  const Module* const v1[] = {&notes_v1};
  auto old = Database::open(uri, v1);
  ASSERT_TRUE(old) << old.error().display();
  {
    // The block gives the guard back before the second open, while old itself stays open and keeps
    // the rows in memory.
    auto g = lock_connection(*old);
    ASSERT_TRUE(g->connection().execute_batch(
        "INSERT INTO notes (id, body, created_at, updated_at, hlc) VALUES ('n1', 'Café au lait', 1, 1, 'h');"));
  }
  const Module* const v2[] = {&notes};
  auto db = Database::open(uri, v2);
  ASSERT_TRUE(db) << db.error().display();
  auto g = lock_connection(*db);
  Connection& c = g->connection();
  EXPECT_EQ(column(c, "SELECT title FROM notes"), (std::vector<std::string>{""}));
  // The index folds case and accents, so cafe finds Café. The join goes through seq, which is the
  // rowid of the index.
  EXPECT_EQ(column(c, "SELECT n.id FROM notes_fts JOIN notes n ON n.seq = notes_fts.rowid WHERE notes_fts MATCH 'cafe'"),
            (std::vector<std::string>{"n1"}));
}

TEST(Schema, FullTextIndexFollowsOnlyTheIndexedColumns) {
  const Module* const modules[] = {&notes, &clipboard};
  auto db = Database::open(":memory:", modules);
  ASSERT_TRUE(db);
  auto g = lock_connection(*db);
  Connection& c = g->connection();
  // The UPDATE touches no indexed column, and the row must still be found afterwards, even with
  // deleted_at set: the index does not leave out deleted notes.
  ASSERT_TRUE(c.execute_batch(
      "INSERT INTO notes (id, title, body, created_at, updated_at, hlc) VALUES ('n1', 'Groceries', 'milk and bread', 1, 1, 'h');"
      "UPDATE notes SET pinned = 1, dirty = 0, hlc = 'h2', deleted_at = 5;"));
  EXPECT_EQ(count(c, "SELECT count(*) FROM notes_fts WHERE notes_fts MATCH 'milk'"), 1);
  ASSERT_TRUE(c.execute_batch("UPDATE notes SET body = 'eggs', title = 'Shopping'"));
  // Neither old word may match any more; the OR makes a single leftover enough to fail.
  EXPECT_EQ(count(c, "SELECT count(*) FROM notes_fts WHERE notes_fts MATCH 'milk OR groceries'"), 0);
  EXPECT_EQ(count(c, "SELECT count(*) FROM notes_fts WHERE notes_fts MATCH 'eggs AND shopping'"), 1);
  // The index stays consistent with its content table.
  ASSERT_TRUE(c.execute_batch("INSERT INTO notes_fts (notes_fts, rank) VALUES ('integrity-check', 1)"));

  ASSERT_TRUE(c.execute_batch(
      "INSERT INTO clip_entries (content, content_hash, first_copied_at, last_copied_at) VALUES ('https://example.org/a1b2', x'01', 1, 1);"
      "UPDATE clip_entries SET last_copied_at = 2, copy_count = 3, pinned = 1;"));
  // a1b is only a piece of a1b2, so this passes only if the index matches inside words, here with
  // three characters.
  EXPECT_EQ(count(c, "SELECT count(*) FROM clip_fts WHERE clip_fts MATCH 'a1b'"), 1);
  // The content differs but the hash is the same: the hash alone decides what counts as a
  // duplicate.
  auto dup = c.execute_batch("INSERT INTO clip_entries (content, content_hash, first_copied_at, last_copied_at) VALUES ('x', x'01', 1, 1)");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message, "UNIQUE constraint failed: clip_entries.content_hash");
  ASSERT_TRUE(c.execute_batch("DELETE FROM clip_entries"));
  EXPECT_EQ(count(c, "SELECT count(*) FROM clip_fts WHERE clip_fts MATCH 'a1b'"), 0);
  // With rank 1 the check also compares the index with its content table, and the statement fails
  // if they disagree.
  ASSERT_TRUE(c.execute_batch("INSERT INTO clip_fts (clip_fts, rank) VALUES ('integrity-check', 1)"));
}

TEST(Schema, ClipboardRowsFromVersionOneGetTheirByteSize) {
  const UpTo clip_v1(clipboard, 1);
  // The name differs from that of the notes upgrade, so the two tests cannot share a database
  // within one process.
  const std::string uri = "file:clip_upgrade?mode=memory&cache=shared";
  const Module* const v1[] = {&clip_v1};
  auto old = Database::open(uri, v1);
  ASSERT_TRUE(old);
  {
    auto g = lock_connection(*old);
    ASSERT_TRUE(g->connection().execute_batch(
        "INSERT INTO clip_entries (content, content_hash, first_copied_at, last_copied_at) VALUES ('caf\xc3\xa9!', x'02', 1, 1);"));
  }
  const Module* const v2[] = {&clipboard};
  auto db = Database::open(uri, v2);
  ASSERT_TRUE(db) << db.error().display();
  auto g = lock_connection(*db);
  // The size counts bytes, not characters: three for caf, two for é and one for the exclamation
  // mark make 6, where a character count would give 5.
  EXPECT_EQ(column(g->connection(), "SELECT byte_size FROM clip_entries"), (std::vector<std::string>{"6"}));
}

}  // namespace
}  // namespace cv::core
