// Damaged database files: each case damages a real database of 2,000 notes and
// 300 clipboard entries the way disks and crashes do, then opens it as
// start-up does. A file SQLite calls damaged is moved aside untouched and a
// new database gets every note that still reads from it, then the pinned
// entries; when only the clipboard history is damaged, the settings and the
// notes, then every entry that still reads, the pinned first.
#include "cv/core/recovery.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cv/clipboard/schema.hpp"
#include "cv/core/clock.hpp"
#include "cv/notes/schema.hpp"
#include "cv/testing/temp_dir.hpp"

namespace cv::core {
namespace {

namespace fs = std::filesystem;

const notes::NotesModule kNotes;
const clipboard::ClipboardModule kClipboard;
const Module* const kModules[] = {&kNotes, &kClipboard};
constexpr std::string_view kChecked[] = {"settings", "notes"};
const SalvagedTable kSalvaged[] = {{"notes"}, {"clip_entries", "pinned = 1"}};
constexpr std::string_view kHistory[] = {"clip_entries", "clip_fts_data", "clip_fts_idx", "clip_fts_docsize",
                                         "clip_fts_config"};
const SalvagedTable kHistorySalvaged[] = {
    {"settings"}, {"notes"}, {"clip_entries", "pinned = 1"}, {"clip_entries", "pinned = 0"}};
const DamageCheck kChecks[] = {{kChecked, kSalvaged}, {kHistory, kHistorySalvaged}};
constexpr std::size_t kPage = 4096;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
void write_all(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// The notes a fresh connection can read one by one through their key, which
// is another path to them than the salvage's walk by rowid.
std::set<std::string> readable_notes(const fs::path& file, const std::vector<std::string>& ids) {
  std::set<std::string> out;
  auto c = Connection::open(file.string());
  if (!c) return out;
  for (const auto& id : ids) {
    auto stmt = c->prepare("SELECT body FROM notes WHERE id = ?1");
    if (!stmt || !stmt->bind(1, id)) continue;
    auto row = stmt->step();
    if (row && *row) out.insert(id);
  }
  return out;
}

// The clipboard entries a fresh connection reads one by one through their id.
std::vector<std::string> readable_entries(const fs::path& file) {
  std::vector<std::string> out;
  auto c = Connection::open(file.string());
  if (!c) return out;
  for (int id = 1; id <= 300; ++id) {
    auto stmt = c->prepare("SELECT content FROM clip_entries WHERE id = ?1");
    if (!stmt || !stmt->bind(1, id)) continue;
    auto row = stmt->step();
    if (row && *row) out.push_back(std::to_string(id));
  }
  return out;
}

std::vector<std::string> column(const Database& db, std::string_view sql) {
  auto guard = lock_connection(db);
  std::vector<std::string> out;
  auto stmt = guard->connection().prepare(sql);
  while (stmt && stmt->step().value_or(false)) out.push_back(stmt->column_text(0));
  return out;
}

class Recovery : public ::testing::Test {
 protected:
  // 2,000 notes with bodies of a few hundred bytes; 300 clipboard entries of the same size, every
  // tenth pinned, each holding "clipboard entry" and its number, which no note does.
  void make_database(bool keep_wal = false) {
    auto db = Database::open(path(), kModules);
    ASSERT_TRUE(db) << db.error().text();
    auto guard = lock_connection(*db);
    Connection& c = guard->connection();
    ASSERT_TRUE(c.execute_batch("BEGIN"));
    for (int i = 0; i < 2000; ++i) {
      // Commits of 100 notes each, so that a WAL holds many.
      if (i > 0 && i % 100 == 0) {
        ASSERT_TRUE(c.execute_batch("COMMIT; BEGIN"));
      }
      char id[40];
      std::snprintf(id, sizeof id, "0190a5e2-7c3b-7000-8000-%012d", i);
      ids.emplace_back(id);
      auto stmt = c.prepare(
          "INSERT INTO notes (id, title, body, pinned, created_at, updated_at, hlc, dirty) "
          "VALUES (?1, ?2, ?3, 0, 1, 1, '1765800000000-000000-a', 0)");
      ASSERT_TRUE(stmt && stmt->bind(1, std::string(id)) && stmt->bind(2, "note " + std::to_string(i)) &&
                  stmt->bind(3, std::string(300, static_cast<char>('a' + i % 26))) && stmt->run());
    }
    ASSERT_TRUE(c.execute_batch(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
        "INSERT INTO clip_entries (content, content_hash, kind, first_copied_at, last_copied_at, pinned) "
        "SELECT printf('clipboard entry %04d ', i) || printf('%.*c', 300, 'x'), randomblob(32), 'text', i, i, "
        "i % 10 = 0 FROM n;"
        "INSERT INTO settings (key, value) VALUES ('device_id', '\"d\"');"
        "COMMIT"));
    if (keep_wal) {
      guard = cv::unexpected(CoreError(CoreError::Poisoned{}));  // the lock goes before its database
      keep_wal_open(std::move(*db));
    } else {
      ASSERT_TRUE(c.execute_batch("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
  }
  // Closing the last connection would checkpoint the WAL into the file: a copy taken while the
  // connection is open is the file and WAL a crash leaves.
  void keep_wal_open(Database db) {
    for (const char* suffix : {"", "-wal"}) fs::copy_file(path().string() + suffix, crashed().string() + suffix);
    (void)db;
  }
  fs::path path() const { return dir / "corvantis.db"; }
  fs::path crashed() const { return dir / "crashed.db"; }

  cv::testing::TempDir dir;
  std::vector<std::string> ids;
};

TEST_F(Recovery, DamagedFilesAreMovedAsideAndWhatStillReadsComesBack) {
  struct Case {
    const char* name;
    bool with_wal;
    std::function<void(const fs::path&)> damage;
    bool afresh;
    std::uint64_t least_notes;  // at least this many come back
    bool history_only = false;  // the damage is in the clipboard history's pages alone
  };
  const Case cases[] = {
      {"30 zeroed pages in the middle", false,
       [](const fs::path& p) {
         std::string bytes = read_all(p);
         const std::size_t middle = bytes.size() / kPage / 2;
         for (std::size_t page = middle; page < middle + 30; ++page)
           std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(page * kPage), kPage, '\0');
         write_all(p, bytes);
       },
       true, 1000},
      {"cut to half", false, [](const fs::path& p) { fs::resize_file(p, fs::file_size(p) / 2 / kPage * kPage); }, true,
       500},
      {"100 KB of random bytes", false,
       [](const fs::path& p) {
         std::mt19937 random(7);
         std::string bytes(100 * 1024, '\0');
         for (char& b : bytes) b = static_cast<char>(random());
         write_all(p, bytes);
       },
       true, 0},
      {"a WAL with a damaged frame", true,
       [](const fs::path& p) {
         const fs::path wal = p.string() + "-wal";
         std::string bytes = read_all(wal);
         for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i) bytes[i] = static_cast<char>(~bytes[i]);
         write_all(wal, bytes);
       },
       false, 0},
      {"3 zeroed pages of clipboard entries", false,
       [](const fs::path& p) {
         // The table's leaves are the pages that hold its texts; three in its middle go.
         std::string bytes = read_all(p);
         std::vector<std::size_t> leaves;
         for (std::size_t page = 1; page < bytes.size() / kPage; ++page)
           if (std::string_view(bytes).substr(page * kPage, kPage).find("clipboard entry ") != std::string_view::npos)
             leaves.push_back(page);
         ASSERT_GE(leaves.size(), 10u);
         for (std::size_t i = leaves.size() / 2; i < leaves.size() / 2 + 3; ++i)
           std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(leaves[i] * kPage), kPage, '\0');
         write_all(p, bytes);
       },
       true, 2000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ids.clear();
    for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove_all(entry.path());
    make_database(c.with_wal);
    if (c.with_wal) {
      for (const char* suffix : {"", "-wal"}) fs::rename(crashed().string() + suffix, path().string() + suffix);
      fs::remove(path().string() + "-shm");
    }
    c.damage(path());
    const std::string before = read_all(path());
    const auto still_read = readable_notes(path(), ids);
    const auto entries_read = readable_entries(path());

    auto opened = open_or_start_afresh(path(), kModules, "20261217-130000", kChecks);
    ASSERT_TRUE(opened) << opened.error().text();
    const auto recovered = column(opened->db, "SELECT id FROM notes ORDER BY id");
    if (!c.afresh) {
      // SQLite reads a WAL up to its first frame that does not check out, as after a torn write:
      // the commits before it are there, those from it on are not, and nothing says so.
      EXPECT_FALSE(opened->moved_aside);
      EXPECT_GE(recovered.size(), 100u);
      EXPECT_LT(recovered.size(), 2000u);
      EXPECT_EQ(recovered.size() % 100, 0u) << "whole commits only";
      continue;
    }
    ASSERT_TRUE(opened->moved_aside);
    EXPECT_EQ(opened->moved_aside->file, dir / "corvantis.db.damaged-20261217-130000");
    EXPECT_EQ(read_all(opened->moved_aside->file), before) << "the damaged file is kept as it was";
    EXPECT_FALSE(fs::exists(dir / "corvantis.db.salvage"));
    const std::set<std::string> back(recovered.begin(), recovered.end());
    for (const auto& id : still_read) EXPECT_TRUE(back.contains(id)) << id << " read, and is lost";
    EXPECT_GE(back.size(), c.least_notes);
    const auto& copied = opened->moved_aside->copied;
    const auto entries = column(opened->db, "SELECT id FROM clip_entries ORDER BY id");
    const auto unpinned = column(opened->db, "SELECT id FROM clip_entries WHERE pinned = 0");
    if (c.history_only) {
      EXPECT_EQ(opened->check, 1u);
      ASSERT_EQ(copied.size(), 4u);
      EXPECT_EQ(column(opened->db, "SELECT value FROM settings WHERE key = 'device_id'"),
                std::vector<std::string>{"\"d\""})
          << "the settings came over";
      EXPECT_EQ(copied[1], back.size());
      EXPECT_EQ(copied[2] + copied[3], entries.size());
      EXPECT_EQ(copied[3], unpinned.size());
      EXPECT_GT(copied[2], 0u);
      EXPECT_LT(entries.size(), 300u);
      for (const auto& id : entries_read)
        EXPECT_NE(std::find(entries.begin(), entries.end(), id), entries.end())
            << "entry " << id << " read, and is lost";
    } else {
      EXPECT_EQ(opened->check, 0u);
      ASSERT_EQ(copied.size(), 2u);
      EXPECT_EQ(copied[0], back.size());
      EXPECT_EQ(entries.size(), copied[1]);
      EXPECT_TRUE(unpinned.empty()) << "only pinned entries come back";
    }
    EXPECT_EQ(column(opened->db, "SELECT count(*) FROM notes_fts"),
              std::vector<std::string>{std::to_string(back.size())})
        << "the search finds what came back";
  }
}

TEST_F(Recovery, AnIntactFileOpensAsItIsAndADamagedOneTwiceGetsTwoNames) {
  make_database();
  auto opened = open_or_start_afresh(path(), kModules, "20261217-130000", kChecks);
  ASSERT_TRUE(opened);
  EXPECT_FALSE(opened->moved_aside);
  opened = cv::unexpected(CoreError(CoreError::Poisoned{}));
  for (const char* expected : {"corvantis.db.damaged-20261217-130000", "corvantis.db.damaged-20261217-130000-2"}) {
    write_all(path(), std::string(8192, 'x'));
    auto again = open_or_start_afresh(path(), kModules, "20261217-130000", kChecks);
    ASSERT_TRUE(again) << again.error().text();
    ASSERT_TRUE(again->moved_aside);
    EXPECT_EQ(again->moved_aside->file.filename(), expected);
    EXPECT_EQ(again->damage, "database error: file is not a database");
  }
}

// A process that stores notes is killed with SIGKILL at a random moment, 100
// times over the same file: every note whose commit it had acknowledged is
// there when the file opens again, and no kill ever makes the file look damaged.
TEST_F(Recovery, NoAcknowledgedWriteIsLostToAHundredKills) {
  std::mt19937 random(65);
  std::uint64_t acknowledged_total = 0;
  for (int trial = 0; trial < 100; ++trial) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe_fds[0]);
      auto db = Database::open(path(), kModules);
      if (!db) ::_exit(3);
      auto guard = lock_connection(*db);
      for (int i = 0;; ++i) {
        char id[40];
        std::snprintf(id, sizeof id, "0190a5e2-7c3b-7000-%04d-%012d", trial, i);
        auto stmt = guard->connection().prepare(
            "INSERT INTO notes (id, title, body, pinned, created_at, updated_at, hlc, dirty) "
            "VALUES (?1, 't', 'written before the kill', 0, 1, 1, '1765800000000-000000-a', 1)");
        if (!stmt || !stmt->bind(1, std::string(id)) || !stmt->run()) ::_exit(4);
        // Told only once the commit returned.
        const std::string line = std::string(id) + "\n";
        if (::write(pipe_fds[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(5);
      }
    }
    ::close(pipe_fds[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 80));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status)) << "trial " << trial << " ended by itself: " << status;
    std::string told;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
      told.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);

    auto opened = open_or_start_afresh(path(), kModules, "20261217-130000", kChecks);
    ASSERT_TRUE(opened) << opened.error().text();
    ASSERT_FALSE(opened->moved_aside) << "trial " << trial << ": " << opened->damage;
    auto guard = lock_connection(opened->db);
    auto stmt = guard->connection().prepare("SELECT 1 FROM notes WHERE id = ?1");
    ASSERT_TRUE(stmt);
    std::size_t from = 0;
    for (std::size_t end; (end = told.find('\n', from)) != std::string::npos; from = end + 1) {
      ASSERT_TRUE(stmt->bind(1, told.substr(from, end - from)));
      EXPECT_TRUE(stmt->step().value_or(false)) << "trial " << trial << " lost " << told.substr(from, end - from);
      stmt->reset();
      ++acknowledged_total;
    }
  }
  EXPECT_GT(acknowledged_total, 100u) << "the kills came before anything was written";
}

}  // namespace
}  // namespace cv::core
