/*
 * Opens an in-memory database with the program's migration modules and checks which migrations it
 * recorded, and in which order.
 */
#include "kernel/startup.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace cv::app {
namespace {

// The program's database: the core module first, then notes, then the clipboard.
TEST(Startup, DatabaseGetsTheCoreThenTheNotesThenTheClipboardTables) {
  auto db = core::Database::open(":memory:", migration_modules());
  ASSERT_TRUE(db) << db.error().text();
  auto guard = core::lock_connection(*db);
  ASSERT_TRUE(guard);
  // Rowids grow as rows are added, so this gives the order of application; sorting by module name
  // would hide a wrong one.
  auto stmt = guard->connection().prepare("SELECT module, version FROM schema_migrations ORDER BY rowid");
  ASSERT_TRUE(stmt);
  std::vector<std::pair<std::string, std::int64_t>> applied;
  while (*stmt->step()) applied.emplace_back(stmt->column_text(0), stmt->column_int64(1));
  using Applied = std::vector<std::pair<std::string, std::int64_t>>;
  EXPECT_EQ(applied, (Applied{{"core", 1}, {"notes", 1}, {"notes", 2}, {"clipboard", 1}, {"clipboard", 2}}));
}

}  // namespace
}  // namespace cv::app
