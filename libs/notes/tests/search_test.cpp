#include "cv/notes/search.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cv/notes/store.hpp"
#include "notes_db.hpp"
#include "relevance.hpp"

namespace cv::notes {
namespace {

using testing::Device;

TEST(FtsQuery, CleansEachWordIntoAQuotedPrefixPhrase) {
  struct Case {
    std::string name;
    std::string query;
    std::optional<std::string> expression;
  };
  const Case cases[] = {
      {"two words between blanks", "  hello   world ", R"("hello"* "world"*)"},
      {"every Unicode white space splits", "a\u3000b\u00a0c\td\u2029e", R"("a"* "b"* "c"* "d"* "e"*)"},
      {"the user's own quotes, stars and operators vanish", R"("exact" +must (x) a*b -c)",
       R"("exact"* "must"* "x"* "ab"* "-c"*)"},
      {"a version keeps its five marks", "v1.2/3:4_5-rc", R"("v1.2/3:4_5-rc"*)"},
      {"marks alone are no word", "-- ./ :: _", std::nullopt},
      {"only blanks", " \n\t ", std::nullopt},
      {"only punctuation", "!? ,;", std::nullopt},
      {"letters of any script and other numbers", "Tiếng日本語 ½x Ⅻ", R"("Tiếng日本語"* "½x"* "Ⅻ"*)"},
      {"symbols and emoji are dropped", "caf\u00e9\u2615 \U0001F600 ok", R"("café"* "ok"*)"},
      {"a combining accent is no letter and is dropped", "cafe\u0301", R"("cafe"*)"},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(fts_query(c.query), c.expression) << c.name;
}

TEST(FtsQuery, PrefixedColumns) {
  EXPECT_EQ(prefixed_columns(kNoteColumns),
            "n.id, n.title, n.body, n.pinned, n.created_at, n.updated_at, n.conflict_of, n.hlc");
  EXPECT_EQ(prefixed_columns("id"), "n.id");
}

class Search : public ::testing::Test {
 protected:
  std::string add(std::string title, std::string body, bool pinned = false) {
    d.advance(1);
    auto note = create_note(d.c(), d.clock, title, body);
    EXPECT_TRUE(note) << note.error().text();
    if (pinned) {
      EXPECT_TRUE(update_note(d.c(), d.clock, note->id, {std::nullopt, std::nullopt, true}));
    }
    return note->id;
  }
  std::vector<std::string> found(std::string_view query) {
    auto notes = search_notes(d.c(), query, 500);
    EXPECT_TRUE(notes) << notes.error().text();
    std::vector<std::string> ids;
    for (const auto& n : *notes) ids.push_back(n.title);
    return ids;
  }
  Device d;
};

TEST_F(Search, RanksPinnedThenTitleOverBodyThenNewest) {
  add("in body", "a long line about the harbour and boats, nothing more to add");
  add("harbour", "a long line about the seaside and boats, nothing more to add");
  add("pinned elsewhere", "the harbour again", true);
  add("unrelated", "mountains");
  EXPECT_EQ(found("harbour"), (std::vector<std::string>{"pinned elsewhere", "harbour", "in body"}));
  EXPECT_EQ(found("harb"), found("harbour"));  // the last word is a prefix
  EXPECT_EQ(found("boats harbour"), (std::vector<std::string>{"harbour", "in body"}));
  EXPECT_EQ(found("boats mountains"), std::vector<std::string>{});
}

TEST_F(Search, FoldsAccentsBothWaysAndNeverReturnsTombstones) {
  add("café", "crème brûlée");
  add("cafe", "creme brulee");
  const std::string gone = add("deleted café", "crème");
  ASSERT_TRUE(delete_note(d.c(), d.clock, gone));
  EXPECT_EQ(found("cafe").size(), 2u);
  EXPECT_EQ(found("café").size(), 2u);
  EXPECT_EQ(found("BRÛLÉE").size(), 2u);
  EXPECT_EQ(found("deleted"), std::vector<std::string>{});
}

// `count` notes that all hold "harbour" (a third "quay" too), with many equal scores, every 301st
// pinned and every 211th deleted, edited in another order than they were made.
void add_harbour_notes(core::Connection& c, int count) {
  ASSERT_TRUE(c.execute_batch(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count) +
      ") "
      "INSERT INTO notes (id, title, body, pinned, created_at, updated_at, hlc, deleted_at) "
      "SELECT 'n' || i, CASE WHEN i % 5 = 0 THEN 'harbour ' || i ELSE 'note ' || i END, "
      "CASE i % 3 WHEN 0 THEN 'harbour' WHEN 1 THEN 'the harbour and its boats' ELSE 'harbour harbour quay' END, "
      "i % 301 = 0, i, (i * 7919) % 100003, 'h', CASE WHEN i % 211 = 0 THEN 5 END FROM n"));
}

// A word in thousands of notes, pinned and deleted ones among them, gives the page that the plain
// statement, which reads and sorts every match, gives; so does a rare word of notes older than
// all the others, whose equal scores make the page end inside their run.
TEST_F(Search, ManyMatchesRankAsTheirPlainStatementRanksThem) {
  add_harbour_notes(d.c(), 4500);
  ASSERT_TRUE(d.c().execute_batch(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40) "
      "INSERT INTO notes (id, title, body, pinned, created_at, updated_at, hlc, deleted_at) "
      "SELECT 'old' || i, 'note ' || i, 'lighthouse', 0, -i, -i, 'h', CASE WHEN i = 7 THEN 5 END FROM n"));
  const auto plain = [&](const std::string& expression) {
    auto stmt = d.c().prepare(
        "SELECT n.id FROM notes_fts f JOIN notes n ON n.seq = f.rowid WHERE notes_fts MATCH ?1 AND n.deleted_at IS NULL "
        "ORDER BY n.pinned DESC, bm25(notes_fts, 3.0, 1.0), n.updated_at DESC LIMIT 500");
    EXPECT_TRUE(stmt && stmt->bind_all(expression));
    std::vector<std::string> ids;
    while (stmt && stmt->step().value_or(false)) ids.push_back(stmt->column_text(0));
    return ids;
  };
  struct Case {
    std::string name, query, expression;
    std::size_t matches;
  };
  const Case cases[] = {
      {"every note: pins, tombstones, title weight and ties of score", "harbour", R"("harbour"*)", 500},
      {"a third of them, under the many", "quay", R"("quay"*)", 500},
      {"a run of equal scores among the oldest notes", "lighthouse", R"("lighthouse"*)", 39},
  };
  for (const auto& c : cases) {
    for (const std::uint32_t limit : {1u, 37u, 500u}) {
      auto notes = search_notes(d.c(), c.query, limit);
      ASSERT_TRUE(notes) << notes.error().text();
      std::vector<std::string> ids;
      for (const auto& n : *notes) ids.push_back(n.id);
      auto expected = plain(c.expression);
      EXPECT_EQ(expected.size(), c.matches) << c.name;
      expected.resize(std::min<std::size_t>(limit, expected.size()));
      EXPECT_EQ(ids, expected) << c.name << ", limit " << limit;
    }
  }
}

// The scores the search ranks by are the index's own bm25 to the last bit, whether the rows'
// sizes are read in one pass (many matches) or looked up one by one (a rare word).
TEST_F(Search, ScoresAreTheIndexsOwnBm25) {
  add_harbour_notes(d.c(), 600);
  ASSERT_TRUE(d.c().execute_batch(
      "UPDATE notes SET title = 'a rare lighthouse', body = body || ' lighthouse keeper' WHERE seq % 97 = 0"));
  const std::string expressions[] = {R"("harbour"*)",
                                     R"("quay"*)",
                                     R"("lighthouse"*)",
                                     R"("harb"* "boats"*)",
                                     R"("boats"* "harbour"* "quay"*)",
                                     R"("keeper"* "rare"*)",
                                     R"("absent"*)"};
  for (const auto& expression : expressions) {
    auto plain =
        d.c().prepare("SELECT rowid, bm25(notes_fts, 3.0, 1.0) FROM notes_fts WHERE notes_fts MATCH ?1 ORDER BY rowid");
    ASSERT_TRUE(plain && plain->bind_all(expression));
    std::vector<std::pair<std::int64_t, double>> wanted;
    while (plain->step().value_or(false)) wanted.emplace_back(plain->column_int64(0), plain->column_double(1));
    auto scored = detail::scored_matches(d.c(), expression);
    ASSERT_TRUE(scored) << scored.error().text();
    std::vector<std::pair<std::int64_t, double>> got;
    for (const auto& m : *scored) got.emplace_back(m.seq, m.score);
    EXPECT_EQ(got, wanted) << expression;
  }
}

// However many notes match, a search reads the notes of its page and few more: the scores come
// from the full-text index and its record of the rows' sizes, read once in order, the times of
// notes of equal scores from the list's index, and nothing is sorted by the statements.
TEST_F(Search, ThePlanReadsTheNotesOfThePageHoweverManyMatch) {
  struct Cost {
    int note_reads = 0;  // runs of the statement that reads one note whole
    int time_reads = 0;  // runs of the statement that reads one note's time
    int scan_steps = 0;  // rows stepped over by full scans of a table or an index
    int sorts = 0;
  };
  const auto cost_since = [&] {
    Cost cost;
    for (sqlite3_stmt* s = sqlite3_next_stmt(d.c().raw(), nullptr); s != nullptr;
         s = sqlite3_next_stmt(d.c().raw(), s)) {
      const std::string_view sql = sqlite3_sql(s);
      const int runs = sqlite3_stmt_status(s, SQLITE_STMTSTATUS_RUN, 1);
      if (sql.starts_with("SELECT id, title, body") && sql.ends_with("WHERE seq = ?1")) cost.note_reads += runs;
      if (sql.starts_with("SELECT updated_at FROM notes WHERE seq = ?1")) cost.time_reads += runs;
      cost.scan_steps += sqlite3_stmt_status(s, SQLITE_STMTSTATUS_FULLSCAN_STEP, 1);
      cost.sorts += sqlite3_stmt_status(s, SQLITE_STMTSTATUS_SORT, 1);
    }
    return cost;
  };
  for (const int count : {1000, 9000}) {
    add_harbour_notes(d.c(), count);
    const int pinned = count / 301;
    for (const std::uint32_t limit : {50u, 500u}) {
      (void)cost_since();
      auto notes = search_notes(d.c(), "harbour", limit);
      const Cost cost = cost_since();
      ASSERT_TRUE(notes) << notes.error().text();
      EXPECT_EQ(notes->size(), limit);
      // The pinned matches, then the page's others and the deleted ones among them (one in 211).
      EXPECT_LE(cost.note_reads, pinned + static_cast<int>(limit) * 21 / 20 + 2) << count << " notes, limit " << limit;
      EXPECT_LE(cost.scan_steps, count) << count << " notes, limit " << limit;
      // The page ends inside a run of equal scores, whose newest notes the list's index gives.
      EXPECT_EQ(cost.time_reads, 0) << count << " notes, limit " << limit;
      EXPECT_EQ(cost.sorts, 0) << count << " notes, limit " << limit;
    }
    ASSERT_TRUE(d.c().execute_batch("DELETE FROM notes"));
  }
}

TEST_F(Search, AQueryWithoutWordsListsTheNotes) {
  add("one", "x");
  add("two", "y", true);
  const auto listed = list_notes(d.c(), 500);
  for (const std::string_view query : {"", "   ", "!?", "-./"}) {
    const auto notes = search_notes(d.c(), query, 500);
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->size(), 2u) << query;
    EXPECT_EQ((*notes)[0].title, "two") << query;
    EXPECT_EQ((*notes)[0].id, (*listed)[0].id) << query;
  }
  EXPECT_EQ(search_notes(d.c(), "one", 0)->size(), 0u);
}

}  // namespace
}  // namespace cv::notes
