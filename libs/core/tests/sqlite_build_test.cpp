// The SQLite in use must be the bundled 3.46.0 with what our schema relies on:
// FTS5, the trigram tokenizer with remove_diacritics, and unixepoch('subsec').
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "cv/core/sqlite.hpp"

using cv::core::Connection;

TEST(SqliteBuild, IsTheBundledVersionWithTheFeaturesWeUse) {
  EXPECT_STREQ(sqlite3_libversion(), "3.46.0");
  EXPECT_TRUE(sqlite3_compileoption_used("ENABLE_FTS5"));
  // A sorted listing would otherwise create and remove a temp file each time.
  EXPECT_TRUE(sqlite3_compileoption_used("TEMP_STORE=2"));

  auto c = Connection::open(":memory:");
  ASSERT_TRUE(c);
  auto subsec = c->prepare("SELECT unixepoch('subsec') > 1.6e9, typeof(unixepoch('subsec'))");
  ASSERT_TRUE(subsec) << subsec.error().message;
  ASSERT_TRUE(*subsec->step());
  EXPECT_EQ(subsec->column_int64(0), 1);
  EXPECT_EQ(subsec->column_text(1), "real");

  ASSERT_TRUE(
      c->execute_batch("CREATE VIRTUAL TABLE t USING fts5(x, tokenize = 'trigram remove_diacritics 1');"
                       "INSERT INTO t (x) VALUES ('Crème brûlée 12345');"));
  auto found = c->prepare("SELECT count(*) FROM t WHERE t MATCH 'bru' AND x LIKE '%234%'");
  ASSERT_TRUE(found);
  ASSERT_TRUE(*found->step());
  EXPECT_EQ(found->column_int64(0), 1);
}
