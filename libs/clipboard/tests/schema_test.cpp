#include "cv/clipboard/schema.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

namespace cv::clipboard {
namespace {

using core::Connection;
using core::Database;
using core::MigrationScript;
using core::Module;

const ClipboardModule clipboard;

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

TEST(ClipboardSchema, ScriptsUseCrLfLineEnds) {
  for (const auto& s : clipboard.migrations()) {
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
TEST(ClipboardSchema, ScriptsAreTheTextsAlreadyApplied) {
  struct Script {
    std::uint32_t version;
    std::size_t bytes;
    std::string sha256;
  };
  const std::vector<Script> shipped = {
      {1, 1394, "dc0358632b1c8002ae5a5a2d04a811bdf5dda96b5c660752078f7195026e808a"},
      {2, 655, "dbd84069bd2b1d82510052f1e2c717913e9861bb43e368de03cbfab723def4e3"},
  };
  EXPECT_EQ(clipboard.name(), "clipboard");
  ASSERT_EQ(clipboard.migrations().size(), shipped.size());
  for (std::size_t i = 0; i < shipped.size(); ++i) {
    const MigrationScript& s = clipboard.migrations()[i];
    EXPECT_EQ(s.version, shipped[i].version);
    EXPECT_EQ(s.sql.size(), shipped[i].bytes) << s.version;
    EXPECT_EQ(sha256_hex(s.sql), shipped[i].sha256) << s.version;
  }
}

TEST(ClipboardSchema, FreshDatabaseHasFifteenColumnsAndBothIndexes) {
  const Module* const modules[] = {&clipboard};
  auto db = Database::open(":memory:", modules);
  ASSERT_TRUE(db) << db.error().text();
  auto g = lock_connection(*db);
  Connection& c = g->connection();
  EXPECT_EQ(column(c, "SELECT name FROM pragma_table_info('clip_entries')"),
            (std::vector<std::string>{"id", "content", "content_hash", "kind", "source_app", "pinned", "first_copied_at",
                                      "last_copied_at", "copy_count", "mime", "blob", "byte_size", "width", "height", "thumb"}));
  EXPECT_EQ(column(c, "SELECT name FROM sqlite_schema WHERE type = 'index' AND tbl_name = 'clip_entries' AND sql IS NOT NULL ORDER BY name"),
            (std::vector<std::string>{"clip_kind", "clip_recent"}));
}

TEST(ClipboardSchema, FullTextIndexFollowsOnlyTheContent) {
  const Module* const modules[] = {&clipboard};
  auto db = Database::open(":memory:", modules);
  ASSERT_TRUE(db);
  auto g = lock_connection(*db);
  Connection& c = g->connection();
  ASSERT_TRUE(c.execute_batch(
      "INSERT INTO clip_entries (content, content_hash, first_copied_at, last_copied_at) VALUES ('https://example.org/a1b2', x'01', 1, 1);"
      "UPDATE clip_entries SET last_copied_at = 2, copy_count = 3, pinned = 1;"));
  EXPECT_EQ(count(c, "SELECT count(*) FROM clip_fts WHERE clip_fts MATCH 'a1b'"), 1);
  auto dup = c.execute_batch("INSERT INTO clip_entries (content, content_hash, first_copied_at, last_copied_at) VALUES ('x', x'01', 1, 1)");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message, "UNIQUE constraint failed: clip_entries.content_hash");
  ASSERT_TRUE(c.execute_batch("DELETE FROM clip_entries"));
  EXPECT_EQ(count(c, "SELECT count(*) FROM clip_fts WHERE clip_fts MATCH 'a1b'"), 0);
  ASSERT_TRUE(c.execute_batch("INSERT INTO clip_fts (clip_fts, rank) VALUES ('integrity-check', 1)"));
}

TEST(ClipboardSchema, RowsFromVersionOneGetTheirByteSize) {
  const UpTo clip_v1(clipboard, 1);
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
  ASSERT_TRUE(db) << db.error().text();
  auto g = lock_connection(*db);
  EXPECT_EQ(column(g->connection(), "SELECT byte_size FROM clip_entries"), (std::vector<std::string>{"6"}));
}

}  // namespace
}  // namespace cv::clipboard
