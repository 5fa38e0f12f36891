/*
 * Fills the clip_entries table and the images folder, runs prune_history once and checks which
 * rows and files are left. Most rows are written straight with SQL through row() or exec(), so a
 * case can have any age or size; add_image() is used where a row and its file must belong
 * together. The fixture's conn() takes the database lock and keeps it, while prune_history takes
 * that lock itself. So a pass is started through database(), which lets go of the test's hold
 * first, and the reads afterwards take it again.
 */
#include "cv/clipboard/retention.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <vector>

#include "store_fixture.hpp"

namespace cv::clipboard {
namespace {

using testing::StoreTest;
using testing::write_file;
namespace fs = std::filesystem;

using testing::T;
constexpr std::int64_t MiB = 1'048'576;

class Retention : public StoreTest {
 protected:
  // A row made directly, so sizes and times are whatever the case needs.
  void row(std::string_view content, std::string_view kind, std::int64_t last, bool pinned = false,
           std::int64_t byte_size = 0, std::optional<std::string> blob = std::nullopt) {
    // The random hash keeps rows with equal content apart, since content_hash must be unique. ?3
    // is bound once and used twice, so such a row was first and last copied at the same moment.
    auto stmt = conn().prepare(
        "INSERT INTO clip_entries (content, content_hash, kind, first_copied_at, last_copied_at, pinned, byte_size, blob) "
        "VALUES (?1, randomblob(32), ?2, ?3, ?3, ?4, ?5, ?6)");
    // A failed ASSERT here returns from row() only: the calling test is marked as failed but goes
    // on.
    ASSERT_TRUE(stmt);
    ASSERT_TRUE(stmt->bind_all(content, kind, last, pinned ? 1 : 0, byte_size, blob));
    ASSERT_TRUE(stmt->run());
  }
  std::uint64_t prune() {
    // database() must be called for each pass, because an earlier row() or column() has left this
    // test holding the lock that prune_history needs.
    auto removed = prune_history(database(), images(), limits, T);
    EXPECT_TRUE(removed) << (removed ? "" : removed.error().text());
    return removed ? *removed : 0;
  }
  std::vector<std::string> contents() {
    // Takes the lock again through conn(). Newest first, so expected lists start with the latest
    // copy.
    return column("SELECT content FROM clip_entries ORDER BY last_copied_at DESC");
  }
};

TEST_F(Retention, AgeCountsToTheMillisecond) {
  // Thirty days are 30 * 86,400,000 = 2,592,000,000 ms. An entry of exactly that age stays and one
  // of 2,592,000,001 ms goes. The pinned row dates from time 0, so only its pin can save it.
  row("exactly thirty days", "text", T - 2'592'000'000);
  row("a millisecond older", "text", T - 2'592'000'001);
  row("pinned for years", "text", 0, true);
  EXPECT_EQ(prune(), 1u);
  EXPECT_EQ(contents(), (std::vector<std::string>{"exactly thirty days", "pinned for years"}));
}

TEST_F(Retention, KeepsTheNewestUnpinnedAndEveryPinned) {
  // 1,003 unpinned texts, one millisecond apart and all less than 17 minutes older than T, so age
  // removes none of them and only the limit on their number can.
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1003) "
      "INSERT INTO clip_entries (content, content_hash, kind, first_copied_at, last_copied_at) "
      "SELECT 'entry ' || i, randomblob(32), 'text', 1699999000000 + i, 1699999000000 + i FROM n");
  // The pinned rows are about 23 days old, older than all the unpinned ones. If pins counted
  // towards the limit or could be removed, these would go first.
  for (int i = 0; i < 5; ++i) row("pinned " + std::to_string(i), "text", T - 2'000'000'000 + i, true);
  // 1,003 - 1,000 = 3, so entries 1 to 3 go and entry 4 is the oldest left. With the 5 pinned rows
  // that makes 1,005.
  EXPECT_EQ(prune(), 3u);
  EXPECT_EQ(column("SELECT count(*) FROM clip_entries"), std::vector<std::string>{"1005"});
  EXPECT_EQ(column("SELECT content FROM clip_entries WHERE pinned = 0 ORDER BY last_copied_at LIMIT 1"),
            std::vector<std::string>{"entry 4"});
}

TEST_F(Retention, PicturesBeyondTheBudgetGoEvenSmallOnes) {
  struct Case {
    std::string name;
    std::vector<std::int64_t> sizes;  // newest first
    std::size_t kept;
  };
  // Adding from the newest: 19 * 10 = 190 MiB, then 199, then 201, which is past the 200 MiB
  // budget. The 1 KiB picture would still fit beside the 199 MiB, but everything older than the
  // first picture past the budget goes too, so 20 are kept.
  std::vector<std::int64_t> example(19, 10 * MiB);
  example.insert(example.end(), {9 * MiB, 2 * MiB, 1024});
  std::vector<std::int64_t> exact(20, 10 * MiB);
  // The 20 pictures add up to exactly 200 MiB, so even a single byte more is past the budget.
  std::vector<std::int64_t> exact_and_one = exact;
  exact_and_one.push_back(1);
  const Case cases[] = {
      {"201 MiB drops the 2 MiB picture and the 1 KiB after it", example, 20},
      {"exactly the budget stays", exact, 20},
      {"anything above 0 past the budget goes", exact_and_one, 20},
      {"sizes of 0 or below add nothing", {-5, 0, 200 * MiB, 0}, 4},
      {"stored sizes too large to add never wrap the total", {2 * MiB, INT64_MAX, INT64_MAX, 2}, 1},
  };
  for (const auto& c : cases) {
    exec("DELETE FROM clip_entries");
    // Each picture is one millisecond older than the one before it, which makes the order of sizes
    // the order from newest to oldest.
    for (std::size_t i = 0; i < c.sizes.size(); ++i)
      row("picture " + std::to_string(i), "image", T - static_cast<std::int64_t>(i), false, c.sizes[i]);
    // More than twice the budget by itself, yet it must survive each case because it is pinned.
    row("pinned huge picture", "image", T - 100, true, 500 * MiB);
    EXPECT_EQ(prune(), c.sizes.size() - c.kept) << c.name;
    const auto left = column("SELECT content FROM clip_entries WHERE pinned = 0 ORDER BY last_copied_at DESC");
    ASSERT_EQ(left.size(), c.kept) << c.name;
    // Pictures are numbered from the newest, so the oldest one left has to be number kept - 1.
    // This shows that the right ones went, not just the right number.
    EXPECT_EQ(left.back(), "picture " + std::to_string(c.kept - 1)) << c.name;
    EXPECT_EQ(column("SELECT count(*) FROM clip_entries WHERE pinned = 1"), std::vector<std::string>{"1"}) << c.name;
  }
}

TEST_F(Retention, SweepsFilesNoEntryHoldsAndNothingElse) {
  // The sweep works on the folder's direct entries: a subfolder and what is in it stay.
  fs::create_directories(images() / "a folder");
  write_file(images() / "a folder" / "inside.png", "x");
  write_file(images() / "0123456789abcdef0123456789abcdef.png", "referenced");
  // Names are compared by exact case, so the row that names the .png does not protect this file.
  // The case needs a file system that tells the two names apart.
  write_file(images() / "0123456789abcdef0123456789abcdef.PNG", "differs in case");
  write_file(images() / "fedcba9876543210fedcba9876543210.png", "left by a failed insert");
  write_file(images() / ".0123.png.Ab12Cd", "a temp file of a crashed write");
  write_file(images() / "notes.txt", "placed by hand");
  write_file(images() / "caf\xe9.png", "a name that is not UTF-8");
  write_file(dir() / "beside.png", "not in the folder");
  // The link itself is swept as a file that no row names, while its target outside the folder must
  // stay.
  fs::create_symlink(dir() / "beside.png", images() / "link.png");
  row("kept", "image", T, false, 10, "0123456789abcdef0123456789abcdef.png");

  EXPECT_EQ(prune(), 0u) << "swept files are not counted";
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(images())) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"0123456789abcdef0123456789abcdef.png", "a folder"}));
  EXPECT_TRUE(fs::exists(images() / "a folder" / "inside.png"));
  EXPECT_TRUE(fs::exists(dir() / "beside.png"));
}

TEST_F(Retention, AMissingFolderIsNoError) {
  // Both rows date from just after the epoch, so age removes them. The second names a file that
  // was never written, and the fixture does not create the images folder, so the pass must neither
  // fail on the absent file nor make the folder.
  row("too old", "text", 1);
  row("an image whose file is gone", "image", 2, false, 300 * MiB, "0123456789abcdef0123456789abcdef.png");
  EXPECT_EQ(prune(), 2u);
  EXPECT_FALSE(fs::exists(images()));
  EXPECT_TRUE(ClipStore::sweep_orphans(conn(), images()));
}

TEST_F(Retention, PicturesRemovedWithTheirRows) {
  // The two pictures differ in height, so they have different hashes and each gets a row and a
  // file of its own. This one is a millisecond past thirty days.
  const auto old = entry_of(add_image(prepared(4, 4), T - 2'592'000'001));
  (void)old;
  const auto young = entry_of(add_image(prepared(4, 5), T));
  (void)young;
  // The file names are read before the pass, since the old row is gone after it. In ascending
  // order of time, files[0] is the old picture.
  const auto files = column("SELECT blob FROM clip_entries ORDER BY last_copied_at");
  EXPECT_EQ(prune(), 1u);
  EXPECT_FALSE(fs::exists(images() / files.at(0)));
  EXPECT_TRUE(fs::exists(images() / files.at(1)));
}

// A first pass over a large old history: the database is held a slice at a
// time, so a capture made meanwhile waits one slice, not the whole pass.
TEST_F(Retention, ALargeHistoryIsPrunedInShortTransactionsThatLetACaptureIn) {
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
      "INSERT INTO clip_entries (content, content_hash, kind, first_copied_at, last_copied_at) "
      "SELECT 'old entry ' || i, randomblob(32), 'text', 1600000000000 + i, 1600000000000 + i FROM n");
  // Lets go of the test's hold before the other thread starts, or the pass could not take the
  // lock.
  const core::Database& db = database();
  std::atomic<bool> pruning{true};
  // The future comes after the variables its thread uses. If an assertion returns early, its
  // destructor waits for the thread while db and pruning still exist.
  auto pass = std::async(std::launch::async, [&] {
    auto removed = prune_history(db, images(), limits, T, std::chrono::milliseconds(5));
    pruning = false;
    return removed;
  });
  // Until the pass has taken the lock at least once.
  while (pruning && column("SELECT count(*) FROM clip_entries") == std::vector<std::string>{"5000"}) database();
  // The count in the loop's condition took the lock again through conn(). It must be released
  // here, or lock_connection below would be asked for a lock this test still holds.
  database();
  const auto asked = std::chrono::steady_clock::now();
  {
    // The guard lives in this block only, because pass.get() below waits for a pass that needs the
    // lock to finish. add_text() is not used here, since it goes through conn() and would ask for
    // the lock a second time.
    auto g = lock_connection(db);
    ASSERT_TRUE(g);
    const auto waited = std::chrono::steady_clock::now() - asked;
    EXPECT_TRUE(pruning) << "the capture got in while the pass went on";
    EXPECT_LT(waited, std::chrono::milliseconds(1000));
    ASSERT_TRUE(
        ClipStore::add(g->connection(), images(), {CaptureItem::Text{"copied meanwhile"}}, std::nullopt, T, limits));
  }
  auto removed = pass.get();
  ASSERT_TRUE(removed) << removed.error().text();
  // Just the old entries are counted: the one added halfway through is dated T and stays.
  EXPECT_EQ(*removed, 5000u);
  EXPECT_EQ(contents(), std::vector<std::string>{"copied meanwhile"});
  // The index's merges, held back for the pass, are its own again, and what it kept is found.
  EXPECT_EQ(column("SELECT v FROM clip_fts_config WHERE k = 'automerge'"), std::vector<std::string>{"4"});
  EXPECT_EQ(column("SELECT count(*) FROM clip_fts WHERE clip_fts MATCH 'meanwhile'"), std::vector<std::string>{"1"});
  EXPECT_EQ(column("SELECT count(*) FROM clip_fts WHERE clip_fts MATCH 'old entry'"), std::vector<std::string>{"0"});
}

TEST(RetentionErrors, AFailedStepEndsTheCall) {
  // Opened without modules, so no tables are made. The first statement that needs clip_entries
  // fails, and its error comes back in place of a count.
  auto db = core::Database::open(":memory:", {});
  ASSERT_TRUE(db);
  auto removed = prune_history(*db, "/nonexistent", ClipLimits{}, T);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().text(), "database error: no such table: clip_entries");
}

}  // namespace
}  // namespace cv::clipboard
