/*
 * Opens real databases, in temporary folders or in memory, and checks migrations, statement
 * handling, locking and file access. ListModule lets a test choose its scripts, while kAppModules
 * runs those of the notes and clipboard modules. Tests that reopen a file first let the earlier
 * Database go, so the second open sees only what was stored. Connections are reached through
 * lock_connection, and a guard holds the lock until its scope ends.
 */
#include "cv/core/db.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "cv/clipboard/schema.hpp"
#include "cv/notes/schema.hpp"
#include "cv/testing/log_capture.hpp"
#include "cv/testing/temp_dir.hpp"

namespace cv::core {
namespace {

// A module whose scripts a test chooses.
class ListModule final : public Module {
 public:
  ListModule(std::string_view name, std::vector<MigrationScript> scripts) : name_(name), scripts_(std::move(scripts)) {}
  std::string_view name() const override { return name_; }
  std::span<const MigrationScript> migrations() const override { return scripts_; }

 private:
  // Only a view, so the name passed in must outlive the module; the tests pass literals. The
  // scripts are owned, and migrations() returns a span over them.
  std::string_view name_;
  std::vector<MigrationScript> scripts_;
};

// Lists the recorded migrations as module and version. Ordering by rowid gives the order in which
// they were recorded, which the tests compare, not just the set. The guard ends with the function,
// so the lock is free again for the caller.
std::vector<std::pair<std::string, std::int64_t>> migrations_of(const Database& db) {
  auto guard = lock_connection(db);
  auto stmt = guard->connection().prepare("SELECT module, version, applied_at FROM schema_migrations ORDER BY rowid");
  std::vector<std::pair<std::string, std::int64_t>> out;
  while (*stmt->step()) {
    EXPECT_GT(stmt->column_int64(2), 1'600'000'000'000);  // Unix milliseconds
    out.emplace_back(stmt->column_text(0), stmt->column_int64(1));
  }
  return out;
}

const notes::NotesModule notes;
const clipboard::ClipboardModule clipboard;
// The order matters: the tests expect all notes scripts to be recorded before the clipboard ones.
const Module* const kAppModules[] = {&notes, &clipboard};

TEST(Database, FreshFileRecordsFiveMigrationsAndReopenAppliesNothing) {
  // Declared before the databases, so it is destroyed after them.
  cv::testing::TempDir dir;
  testing::LogCapture log;
  {
    auto db = Database::open(dir / "corvantis.db", kAppModules);
    ASSERT_TRUE(db) << db.error().text();
    using M = std::vector<std::pair<std::string, std::int64_t>>;
    // The core script comes first although the list passed to open() does not name it.
    EXPECT_EQ(migrations_of(*db), (M{{"core", 1}, {"notes", 1}, {"notes", 2}, {"clipboard", 1}, {"clipboard", 2}}));
  }
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "INFO cv_core::db applied migration module=core version=1",
                           "INFO cv_core::db applied migration module=notes version=1",
                           "INFO cv_core::db applied migration module=notes version=2",
                           "INFO cv_core::db applied migration module=clipboard version=1",
                           "INFO cv_core::db applied migration module=clipboard version=2",
                       }));
  // Emptied so that the check after the second open sees only what that open logs.
  log.lines.clear();
  auto again = Database::open(dir / "corvantis.db", kAppModules);
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(migrations_of(*again).size(), 5u);
  EXPECT_TRUE(log.lines.empty());

  auto guard = lock_connection(*again);
  auto mode = guard->connection().prepare("PRAGMA journal_mode");
  ASSERT_TRUE(*mode->step());
  // The journal mode is read back from the connection, as asking for WAL does not guarantee
  // getting it.
  EXPECT_EQ(mode->column_text(0), "wal");
  // Pages in KiB when negative: a search over thousands of notes finds its pages cached.
  auto cache = guard->connection().prepare("PRAGMA cache_size");
  ASSERT_TRUE(*cache->step());
  // 32,768 KiB is a cache of 32 MiB.
  EXPECT_EQ(cache->column_int64(0), -32768);
}

TEST(Database, FailingScriptKeepsEarlierOnesSkipsLaterModulesAndIsRetried) {
  cv::testing::TempDir dir;
  // The second script creates n2 before it fails, so the retry can tell whether the whole script
  // was undone or just its last statement.
  ListModule broken("notes",
                    {{"CREATE TABLE n1 (x);", 1}, {"CREATE TABLE n2 (x); INSERT INTO nowhere VALUES (1);", 2}});
  ListModule later("later", {{"CREATE TABLE l1 (x);", 1}});
  const Module* const modules[] = {&broken, &later};

  auto db = Database::open(dir / "t.db", modules);
  ASSERT_FALSE(db);
  // The error keeps the module and version as fields, so a caller need not take them out of the
  // message.
  const auto* m = db.error().get<CoreError::Migration>();
  ASSERT_NE(m, nullptr) << db.error().debug();
  EXPECT_EQ(m->module, "notes");
  EXPECT_EQ(m->version, 2u);
  EXPECT_EQ(db.error().text(), "migration notes#2 failed: no such table: nowhere");

  // Script 1 stays committed, script 2's table was rolled back, "later" never ran.
  ListModule fixed("notes", {{"CREATE TABLE n1 (x);", 1}, {"CREATE TABLE n2 (x);", 2}});
  const Module* const retry[] = {&fixed, &later};
  // The retry opens only if both halves hold: running script 1 again would fail because n1 exists,
  // and so would script 2 had its table stayed behind.
  auto reopened = Database::open(dir / "t.db", retry);
  ASSERT_TRUE(reopened) << reopened.error().text();
  using M = std::vector<std::pair<std::string, std::int64_t>>;
  EXPECT_EQ(migrations_of(*reopened), (M{{"core", 1}, {"notes", 1}, {"notes", 2}, {"later", 1}}));
}

TEST(Database, AppliesOnlyScriptsAboveTheRecordedVersionInListOrder) {
  cv::testing::TempDir dir;
  // The first script this module ever runs has version 3, which leaves 1 and 2 as gaps.
  ListModule three("m", {{"CREATE TABLE a (x);", 3}});
  {
    const Module* const first[] = {&three};
    // The returned database is a temporary, gone at the end of this statement, so the file is
    // closed before the second open.
    ASSERT_TRUE(Database::open(dir / "t.db", first));
  }
  // 1 and 2 are at or below the recorded 3 and are skipped even though they never ran.
  ListModule gaps("m", {{"CREATE TABLE one (x);", 1},
                        {"CREATE TABLE two (x);", 2},
                        {"CREATE TABLE four (x);", 4},
                        {"INSERT INTO four VALUES ('after four');", 5}});
  // Script 5 inserts into the table that script 4 creates, so the open succeeds only if they run
  // in that order.
  const Module* const second[] = {&gaps};
  auto db = Database::open(dir / "t.db", second);
  ASSERT_TRUE(db) << db.error().text();
  using M = std::vector<std::pair<std::string, std::int64_t>>;
  EXPECT_EQ(migrations_of(*db), (M{{"core", 1}, {"m", 3}, {"m", 4}, {"m", 5}}));
  auto guard = lock_connection(*db);
  // Preparing serves as a test for existence: SQLite looks up table names when it compiles, so a
  // missing table fails here without a step.
  EXPECT_FALSE(guard->connection().prepare("SELECT * FROM one"));
  EXPECT_TRUE(guard->connection().prepare("SELECT * FROM four"));
}

TEST(Database, ScriptsMayCarryCommentsCrLfAndReturnRows) {
  cv::testing::TempDir dir;
  ListModule m("m", {{"-- a comment\r\nCREATE TABLE a (x); -- trailing\r\nSELECT 1;\r\nPRAGMA user_version;\r\n", 1}});
  const Module* const modules[] = {&m};
  EXPECT_TRUE(Database::open(dir / "t.db", modules));
}

TEST(Connection, BatchWithANulByteFailsBeforeRunningAnything) {
  cv::testing::TempDir dir;
  auto db = Database::open(dir / "t.db", {});
  ASSERT_TRUE(db) << db.error().text();
  auto guard = lock_connection(*db);
  struct Case {
    const char* name;
    std::string_view batch;
  };
  using namespace std::string_view_literals;
  // The sv suffix takes the length from the literal, so the NUL and the text after it stay in the
  // view. A plain C string would end at the NUL.
  const Case cases[] = {
      {"a NUL between two statements", "CREATE TABLE a (x);\0CREATE TABLE b (x);"sv},
      {"a NUL alone", "\0"sv},
      {"a NUL after the last statement", "CREATE TABLE a (x);\0"sv},
      {"a NUL inside a comment", "CREATE TABLE a (x); -- \0 note"sv},
  };
  for (const auto& c : cases) {
    auto r = guard->connection().execute_batch(c.batch);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message, "batch contains a NUL byte") << c.name;
    // The valid CREATE TABLE before the NUL must not have run either, so the count stays 0 after
    // each case.
    auto tables = guard->connection().prepare("SELECT count(*) FROM sqlite_schema WHERE name IN ('a', 'b')");
    ASSERT_TRUE(*tables->step());
    EXPECT_EQ(tables->column_int64(0), 0) << c.name;
  }
}

TEST(Connection, PrepareRefusesATextOfMoreThanOneStatement) {
  cv::testing::TempDir dir;
  auto db = Database::open(dir / "t.db", {});
  ASSERT_TRUE(db) << db.error().text();
  auto guard = lock_connection(*db);
  Connection& conn = guard->connection();
  using namespace std::string_view_literals;
  struct Case {
    const char* name;
    std::string_view sql;
    const char* refusal;  // none: prepared
  };
  // The rest after the first statement decides: blanks, comments and a stray semicolon pass. A
  // second statement is refused, and so is one that cannot be compiled, with the same message.
  const Case cases[] = {
      {"one statement", "CREATE TABLE a (x)"sv, nullptr},
      {"one with blanks and comments after it", "CREATE TABLE a (x); -- done\n /* really */ ;\n"sv, nullptr},
      {"a second statement", "CREATE TABLE a (x); CREATE TABLE b (x)"sv, "more than one statement"},
      {"a second statement that does not parse", "CREATE TABLE a (x); DROP"sv, "more than one statement"},
      {"a NUL before a second statement", "CREATE TABLE a (x)\0; CREATE TABLE b (x)"sv,
       "statement contains a NUL byte"},
  };
  for (const auto& c : cases) {
    // Several cases create the same table a. That works because none is stepped; after a real run
    // the next prepare would fail because the table exists.
    auto stmt = conn.prepare(c.sql);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(stmt) << c.name << ": " << stmt.error().message;
    } else {
      ASSERT_FALSE(stmt) << c.name;
      EXPECT_EQ(stmt.error().message, c.refusal) << c.name;
    }
  }
  auto tables = conn.prepare("SELECT count(*) FROM sqlite_schema WHERE name IN ('a', 'b')");
  ASSERT_TRUE(*tables->step());
  EXPECT_EQ(tables->column_int64(0), 0) << "preparing runs nothing";
}

TEST(Connection, StatementCacheIsKeyedByTheCallersText) {
  cv::testing::TempDir dir;
  auto db = Database::open(dir / "t.db", {});
  ASSERT_TRUE(db) << db.error().text();
  auto guard = lock_connection(*db);
  Connection& c = guard->connection();
  // SQLite keeps the comment after the statement out of the statement's own text.
  const std::string_view two = "SELECT 1; -- and a comment";
  const std::string_view first_only = "SELECT 1;";
  // Kept only to compare addresses, which shows whether the same compiled statement came back.
  sqlite3_stmt* kept = nullptr;
  {
    // The statement goes back to the cache when s leaves this block. The blocks matter: while s is
    // held, the same text would be compiled anew.
    auto s = c.prepare_cached(two);
    ASSERT_TRUE(s);
    kept = s->raw();
  }
  {
    auto again = c.prepare_cached(two);
    EXPECT_EQ(again->raw(), kept) << "the same text finds the cached statement";
  }
  {
    auto other = c.prepare_cached(first_only);
    // The comparison is sound because the kept statement is still alive in the cache, so a new one
    // cannot get its address.
    EXPECT_NE(other->raw(), kept) << "another text does not, though SQLite's text of the statement is the same";
  }
  // Moving another statement over a cached one hands that one back to the cache.
  {
    // After the assignment s holds "SELECT 3", a plain statement. The old handle must be back in
    // the cache at once, while s itself is still alive.
    auto s = c.prepare_cached(two);
    ASSERT_EQ(s->raw(), kept);
    *s = std::move(*c.prepare("SELECT 3"));
    EXPECT_EQ(c.prepare_cached(two)->raw(), kept);
  }
}

TEST(Database, AbnormalEndWhileHoldingTheLockPoisonsItForGood) {
  auto db = Database::open(":memory:", {});
  ASSERT_TRUE(db) << db.error().text();
  {
    auto ok = lock_connection(*db);
    ASSERT_TRUE(ok);  // an ordinary release poisons nothing
  }
  // The exception leaves the block while the guard is held, so the guard is destroyed by stack
  // unwinding and not by an ordinary end of scope. That difference is what must poison the lock.
  EXPECT_THROW(
      {
        auto guard = lock_connection(*db);
        ASSERT_TRUE(guard);
        throw std::runtime_error("fault inside a unit of work");
      },
      std::runtime_error);
  // Asked twice to show that a refused attempt does not clear the mark.
  for (int i = 0; i < 2; ++i) {
    auto again = lock_connection(*db);
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().is<CoreError::Poisoned>());
    EXPECT_EQ(again.error().text(), "database lock poisoned");
  }
}

// A worker that takes the lock again right after each release, as retention's many short
// transactions do, lets a thread that asks meanwhile in at its next release. A plain mutex let the
// worker take it straight back: a capture waited through hundreds of its transactions. (An ask
// whose thread the machine set aside before it asked may see more holds go by: one may.)
TEST(Database, AThreadThatAsksForTheLockGetsInBetweenTwoHoldsOfABusyWorker) {
  auto db = Database::open(":memory:", {});
  ASSERT_TRUE(db) << db.error().text();
  // Raised by the worker only while it has the lock, so the number stands still for whoever holds
  // the lock.
  std::atomic<int> holds{0};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    while (!done) {
      auto guard = lock_connection(*db);
      ++holds;
      // A little work under the lock, then straight back for the next hold.
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
      while (std::chrono::steady_clock::now() < until) {
      }
    }
  });
  std::vector<int> went_by;
  for (int ask = 0; ask < 10; ++ask) {
    // The worker back in its stride first.
    const int stride = holds + 10;
    while (holds < stride) std::this_thread::yield();
    const int asked = holds;
    auto guard = lock_connection(*db);
    // Read under the lock, this is the number of holds the worker began between the ask and its
    // success. With asked at 50 and holds now 51, one went by. The guard is dropped at the end of
    // each turn, which lets the worker go on.
    went_by.push_back(holds - asked);
  }
  // No guard is held here, so the worker can finish its last hold, see the flag and end. It is
  // joined before db, which it uses by reference, goes away.
  done = true;
  worker.join();
  // Up to three holds count as at once, and one ask in ten may take longer, so a scheduling delay
  // does not fail the test.
  const auto at_once = std::count_if(went_by.begin(), went_by.end(), [](int n) { return n <= 3; });
  EXPECT_GE(at_once, 9) << "holds of the worker before each ask got in: " << ::testing::PrintToString(went_by);
}

TEST(Database, InMemoryDatabaseWithoutWalStillOpens) {
  // A database in memory cannot use WAL and keeps the mode "memory"; open() must accept that
  // answer.
  auto db = Database::open(":memory:", kAppModules);
  ASSERT_TRUE(db) << db.error().text();
  auto guard = lock_connection(*db);
  auto mode = guard->connection().prepare("PRAGMA journal_mode");
  ASSERT_TRUE(*mode->step());
  EXPECT_EQ(mode->column_text(0), "memory");
}

TEST(Database, BadPathsAndFilesGiveDbErrorsWithSqliteText) {
  cv::testing::TempDir dir;
  // Random bytes where a database should be.
  const auto corrupt = dir / "corrupt.db";
  {
    std::ofstream f(corrupt, std::ios::binary);
    // The fixed seed gives the same bytes on each run, so the file is never a valid database by
    // chance.
    std::mt19937 rng(7);
    for (int i = 0; i < 8192; ++i) f.put(static_cast<char>(rng()));
  }
  const auto locked = dir / "locked";
  std::filesystem::create_directory(locked);
  // The owner may list and enter the folder but not create a file in it.
  std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  const bool root = geteuid() == 0;  // root writes anywhere: the folder test says nothing then

  struct Case {
    std::filesystem::path path;
    std::string display;
  };
  // The explicit length 6 keeps the NUL inside the first path, which must be refused and not cut
  // down to "a". The second path is not valid UTF-8.
  std::vector<Case> cases = {
      {std::string("a\0b.db", 6), "database error: unable to open database file"},
      {std::string("\xff\xfe.db"), "database error: unable to open database file"},
      {corrupt, "database error: file is not a database"},
      {dir / "missing" / "deeper" / "x.db", "database error: unable to open database file"},
      // Not even root may create files here.
      {"/proc/self/corvantis.db", "database error: unable to open database file"},
  };
  // Added only when the permissions bind the user who runs the test.
  if (!root) cases.push_back({locked / "x.db", "database error: unable to open database file"});
  for (const auto& c : cases) {
    auto db = Database::open(c.path, kAppModules);
    ASSERT_FALSE(db) << c.path;
    // The kind is checked as well as the text, so a failure to open is not reported as a failed
    // migration.
    EXPECT_TRUE(db.error().is<CoreError::Db>()) << db.error().debug();
    EXPECT_EQ(db.error().text(), c.display) << c.path;
  }
}

TEST(Database, AFileOpenToOthersIsClosedToThemAndALinkInItsPlaceIsNotFollowed) {
  cv::testing::TempDir dir;
  // lstat looks at the path itself and does not follow a link. The mask keeps the permission bits
  // and drops the file type.
  const auto mode_of = [](const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
  };
  // Both databases are created and closed first, then made readable to everyone, as 0644 means.
  // One is reopened by its own name, the other only through the link.
  for (const char* name : {"corvantis.db", "elsewhere.db"}) {
    ASSERT_TRUE(Database::open(dir / name, kAppModules));
    ASSERT_EQ(::chmod((dir / name).c_str(), 0644), 0);
  }
  std::filesystem::create_symlink(dir / "elsewhere.db", dir / "linked.db");

  auto db = Database::open(dir / "corvantis.db", kAppModules);
  ASSERT_TRUE(db) << db.error().text();
  EXPECT_EQ(mode_of(dir / "corvantis.db"), 0600u);
  // Checked while db is open, because SQLite normally removes the WAL file when the last
  // connection closes.
  EXPECT_EQ(mode_of(dir / "corvantis.db-wal"), 0600u);

  auto linked = Database::open(dir / "linked.db", kAppModules);
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().text(), "database error: unable to open database file");
  // The mode is still 0644, so the refused open did not change the link's target either.
  EXPECT_EQ(mode_of(dir / "elsewhere.db"), 0644u);
}

// Checks the two written forms: text() is the message, while debug() names the kind of error and
// its contents.
TEST(CoreError, DisplayAndDebugForms) {
  CoreError json = CoreError::Json{json::Error("expected value", json::Position{1, 3})};
  EXPECT_EQ(json.text(), "json error: expected value at line 1 column 3");
  EXPECT_EQ(CoreError(CoreError::InvalidHlc{"x"}).text(), "invalid HLC: x");
  EXPECT_EQ(CoreError(CoreError::InvalidHlc{"x"}).debug(), "InvalidHlc(x)");
  // For the source, the debug form shows only the message "boom" and leaves out the code 1.
  EXPECT_EQ(CoreError(CoreError::Migration{"notes", 2, {1, "boom"}}).debug(),
            "Migration { module: notes, version: 2, source: boom }");
  // A kind without fields prints as its bare name, with no brackets.
  EXPECT_EQ(CoreError(CoreError::Poisoned{}).debug(), "Poisoned");
}

}  // namespace
}  // namespace cv::core
