#include "cv/notes/schema.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

namespace cv::notes {
namespace {

using core::Connection;
using core::Database;
using core::MigrationScript;
using core::Module;

const NotesModule notes;

// Runs one query and returns the first column of every row as text.
std::vector<std::string> column(Connection& c, std::string_view sql) {
  auto stmt = c.prepare(sql);
  EXPECT_TRUE(stmt) << stmt.error().message;
  std::vector<std::string> out;
  while (stmt && *stmt->step()) out.push_back(stmt->column_text(0));
  return out;
}

std::int64_t count(Connection& c, std::string_view sql) { return std::stoll(column(c, sql).at(0)); }

std::string sha256_hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EXPECT_EQ(EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr), 1);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xf];
  }
  return out;
}

// The scripts of one module before `version`, as an earlier build applied them.
class UpTo final : public Module {
 public:
  UpTo(const Module& m, std::uint32_t last) : m_(m) {
    for (const auto& s : m.migrations())
      if (s.version <= last) scripts_.push_back(s);
  }
  std::string_view name() const override { return m_.name(); }
  std::span<const MigrationScript> migrations() const override { return scripts_; }

 private:
  const Module& m_;
  std::vector<MigrationScript> scripts_;
};

TEST(NotesSchema, ScriptsUseCrLfLineEnds) {
  for (const auto& s : notes.migrations()) {
    ASSERT_FALSE(s.sql.empty());
    for (std::size_t i = 0; i < s.sql.size(); ++i) {
      if (s.sql[i] == '\n') {
        ASSERT_TRUE(i > 0 && s.sql[i - 1] == '\r') << s.version;
      }
    }
  }
}

// Databases out there hold these texts in sqlite_schema: an applied script
// never changes, not even in a comment or a line end.
TEST(NotesSchema, ScriptsAreTheTextsAlreadyApplied) {
  struct Script {
    std::uint32_t version;
    std::size_t bytes;
    std::string sha256;
  };
  const std::vector<Script> shipped = {
      {1, 1463, "af63ce707bfd147e439ce4d09718d42c12b0a4d0dfb8033ddee67757b0480281"},
      {2, 1170, "701db0445515fb04e584f19d7c7307bb1f7ff56758b94c4d75c7216c668cd6db"},
  };
  EXPECT_EQ(notes.name(), "notes");
  ASSERT_EQ(notes.migrations().size(), shipped.size());
  for (std::size_t i = 0; i < shipped.size(); ++i) {
    const MigrationScript& s = notes.migrations()[i];
    EXPECT_EQ(s.version, shipped[i].version);
    EXPECT_EQ(s.sql.size(), shipped[i].bytes) << s.version;
    EXPECT_EQ(sha256_hex(s.sql), shipped[i].sha256) << s.version;
  }
}

TEST(NotesSchema, FreshDatabaseHasTheNotesTableAndAnEmptyIndex) {
  const Module* const modules[] = {&notes};
  auto db = Database::open(":memory:", modules);
  ASSERT_TRUE(db) << db.error().text();
  auto g = lock_connection(*db);
  Connection& c = g->connection();
  EXPECT_EQ(column(c, "SELECT name FROM pragma_table_info('notes')"),
            (std::vector<std::string>{"seq", "id", "body", "pinned", "created_at", "updated_at", "hlc", "base_hlc",
                                      "deleted_at", "conflict_of", "dirty", "title"}));
  EXPECT_EQ(column(c, "SELECT name FROM pragma_table_info('notes_fts')"), (std::vector<std::string>{"title", "body"}));
  EXPECT_EQ(count(c, "SELECT count(*) FROM notes_fts"), 0);
}

TEST(NotesSchema, NotesFromVersionOneGetATitleAndStayFindable) {
  const UpTo notes_v1(notes, 1);
  // A shared in-memory database: the second open sees the first one's rows.
  const std::string uri = "file:notes_upgrade?mode=memory&cache=shared";
  const Module* const v1[] = {&notes_v1};
  auto old = Database::open(uri, v1);
  ASSERT_TRUE(old) << old.error().text();
  {
    auto g = lock_connection(*old);
    ASSERT_TRUE(g->connection().execute_batch(
        "INSERT INTO notes (id, body, created_at, updated_at, hlc) VALUES ('n1', 'Café au lait', 1, 1, 'h');"));
  }
  const Module* const v2[] = {&notes};
  auto db = Database::open(uri, v2);
  ASSERT_TRUE(db) << db.error().text();
  auto g = lock_connection(*db);
  Connection& c = g->connection();
  EXPECT_EQ(column(c, "SELECT title FROM notes"), (std::vector<std::string>{""}));
  EXPECT_EQ(column(c, "SELECT n.id FROM notes_fts JOIN notes n ON n.seq = notes_fts.rowid WHERE notes_fts MATCH 'cafe'"),
            (std::vector<std::string>{"n1"}));
}

TEST(NotesSchema, FullTextIndexFollowsOnlyTheIndexedColumns) {
  const Module* const modules[] = {&notes};
  auto db = Database::open(":memory:", modules);
  ASSERT_TRUE(db);
  auto g = lock_connection(*db);
  Connection& c = g->connection();
  ASSERT_TRUE(c.execute_batch(
      "INSERT INTO notes (id, title, body, created_at, updated_at, hlc) VALUES ('n1', 'Groceries', 'milk and bread', 1, 1, 'h');"
      "UPDATE notes SET pinned = 1, dirty = 0, hlc = 'h2', deleted_at = 5;"));
  EXPECT_EQ(count(c, "SELECT count(*) FROM notes_fts WHERE notes_fts MATCH 'milk'"), 1);
  ASSERT_TRUE(c.execute_batch("UPDATE notes SET body = 'eggs', title = 'Shopping'"));
  EXPECT_EQ(count(c, "SELECT count(*) FROM notes_fts WHERE notes_fts MATCH 'milk OR groceries'"), 0);
  EXPECT_EQ(count(c, "SELECT count(*) FROM notes_fts WHERE notes_fts MATCH 'eggs AND shopping'"), 1);
  // The index stays consistent with its content table.
  ASSERT_TRUE(c.execute_batch("INSERT INTO notes_fts (notes_fts, rank) VALUES ('integrity-check', 1)"));
}

}  // namespace
}  // namespace cv::notes
