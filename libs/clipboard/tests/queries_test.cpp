/*
 * Runs the store's list, search, pin, touch, delete, clear and paste calls on the fixture's
 * database and picture folder. Entries are added with explicit copy times, because order, the
 * search window and pruning depend on them, and results are compared with fixed previews or with
 * rows read by plain SQL. Search is also held against the full-text index on random texts, and its
 * cost is read from SQLite's statement counters. The deletion tests look past the rows at the
 * picture files and at the raw bytes of the database files.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <random>

#include <string>
#include <vector>

#include "cv/clipboard/retention.hpp"
#include "cv/clipboard/store.hpp"
#include "store_fixture.hpp"

namespace cv::clipboard {
namespace {

using testing::StoreTest;
using testing::write_file;
namespace fs = std::filesystem;

using testing::T;

// Gives the previews in listed order. A failed call is recorded as a test failure and then gives
// an empty list, so an error cannot pass for "nothing found" in the cases that expect no entries.
std::vector<std::string> previews(const StoreResult<std::vector<records::ClipEntry>>& entries) {
  EXPECT_TRUE(entries) << (entries ? "" : entries.error().text());
  std::vector<std::string> out;
  if (entries)
    for (const auto& e : *entries) out.push_back(e.preview);
  return out;
}

using Listing = StoreTest;

// The pinned entry is older than three of the others and still leads; copy time orders the rest.
TEST_F(Listing, PinnedFirstThenNewestWithinTheKind) {
  entry_of(add_text("old", T));
  const auto pinned = entry_of(add_text("pinned long ago", T + 10));
  entry_of(add_files({"/tmp/a"}, T + 20));
  entry_of(add_text("new", T + 30));
  auto picture = entry_of(add_image(prepared(3, 2), T + 40));
  ASSERT_TRUE(ClipStore::set_pinned(conn(), pinned.id, true));

  struct Case {
    std::string name;
    std::optional<std::string_view> kind;
    std::uint32_t limit;
    std::vector<std::string> previews;
  };
  // The limit counts after ordering, so 2 keeps the pinned entry and the picture copied last. The
  // kind with a quote in it must be compared as a plain value: taken as SQL, its OR 1=1 would list
  // everything.
  const Case cases[] = {
      {"every kind", std::nullopt, 10, {"pinned long ago", "image \xe1\xba\xa3nh png 3x2", "new", "/tmp/a", "old"}},
      {"the limit cuts the oldest", std::nullopt, 2, {"pinned long ago", "image \xe1\xba\xa3nh png 3x2"}},
      {"texts", "text", 10, {"pinned long ago", "new", "old"}},
      {"pictures", "image", 10, {"image \xe1\xba\xa3nh png 3x2"}},
      {"file lists", "files", 10, {"/tmp/a"}},
      {"a kind that names no kind", "image' OR 1=1 --", 10, {}},
      {"limit 0", std::nullopt, 0, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(previews(ClipStore::list(conn(), c.kind, c.limit)), c.previews) << c.name;
  auto listed = ClipStore::list(conn(), "image", 1);
  ASSERT_TRUE(listed && listed->size() == 1);
  // The previews compared above are text only; the thumbnail bytes have to come with the listing
  // as well.
  EXPECT_EQ(listed->front().thumb, picture.thumb);
}

TEST_F(Listing, PreviewIsCutToFourHundredCharacters) {
  std::string text;
  for (int i = 0; i < 500; ++i) text += "\xc3\xa9";  // two bytes, one character
  entry_of(add_text(text, T));
  auto listed = ClipStore::list(conn(), std::nullopt, 1);
  ASSERT_TRUE(listed);
  // 400 characters of two bytes each are 800 bytes; a cut counted in bytes would stop at 200
  // characters. The counts below describe the whole text, not the preview.
  EXPECT_EQ(listed->front().preview, text.substr(0, 800));
  EXPECT_EQ(listed->front().chars, 500);
  EXPECT_EQ(listed->front().byte_size, 1000);
}

using Search = StoreTest;

TEST_F(Search, FindsTheQueryAsWrittenWhateverItHolds) {
  const char* const texts[] = {"Hello ABC world", "100% sure",           "snake_case name", "C:\\Users\\me",
                               "say \"hi\" now",  "caf\xc3\xa9 au lait", "plain words"};
  // Each entry is 10 later than the one before, so results come in the reverse of the order below:
  // "WO" finds "plain words" before "Hello ABC world".
  std::int64_t at = T;
  for (const char* t : texts) entry_of(add_text(t, at += 10));
  entry_of(add_image(prepared(64, 48), at += 10));

  struct Case {
    std::string name, query;
    std::optional<std::string_view> kind;
    std::uint32_t limit;
    std::vector<std::string> previews;
  };
  // The expected pages tell a phrase from a query expression: "sure OR plain" read as FTS5 syntax
  // would find two entries, but as one phrase it is in none of them.
  const Case cases[] = {
      {"three letters ignore case", "abc", std::nullopt, 10, {"Hello ABC world"}},
      {"accents are folded", "cafe", std::nullopt, 10, {"caf\xc3\xa9 au lait"}},
      {"surrounding blanks are trimmed", "  abc\t", std::nullopt, 10, {"Hello ABC world"}},
      {"a percent sign is itself", "%", std::nullopt, 10, {"100% sure"}},
      {"an underscore is itself", "_", std::nullopt, 10, {"snake_case name"}},
      {"a backslash is itself", "\\", std::nullopt, 10, {"C:\\Users\\me"}},
      {"two letters match any case of ASCII", "WO", std::nullopt, 10, {"plain words", "Hello ABC world"}},
      {"double quotes are part of one phrase", "\"hi\"", std::nullopt, 10, {"say \"hi\" now"}},
      {"FTS syntax is searched as text", "sure OR plain", std::nullopt, 10, {}},
      {"a picture is found by its words", "\xe1\xba\xa3nh png", std::nullopt, 10, {"image \xe1\xba\xa3nh png 64x48"}},
      {"a picture is found by its size", "64x48", "image", 10, {"image \xe1\xba\xa3nh png 64x48"}},
      {"the kind filter applies", "abc", "image", 10, {}},
      {"limit 0", "abc", std::nullopt, 0, {}},
      {"a short query with limit 0", "%", std::nullopt, 0, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(previews(ClipStore::search(conn(), c.query, c.kind, c.limit)), c.previews) << c.name;
  // Blanks alone list.
  for (std::optional<std::string_view> kind :
       {std::optional<std::string_view>(), std::optional<std::string_view>("text")})
    EXPECT_EQ(previews(ClipStore::search(conn(), " \t\xe3\x80\x80 ", kind, 3)),
              previews(ClipStore::list(conn(), kind, 3)));
}

TEST_F(Search, ShortQueriesLookOnlyAmongTheNewestFiveHundred) {
  // Pinning puts an entry first in a page but not into the window of a short query, which is
  // chosen by copy time alone. The 500 entries below fill that window exactly and push this one
  // out.
  const auto old = entry_of(add_text("zq pinned long ago", T));
  ASSERT_TRUE(ClipStore::set_pinned(conn(), old.id, true));
  // 500 newer entries, made in one statement.
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
      "INSERT INTO clip_entries (content, content_hash, kind, first_copied_at, last_copied_at) "
      "SELECT 'entry ' || i, randomblob(32), 'text', 1700000001000 + i, 1700000001000 + i FROM n");
  EXPECT_EQ(previews(ClipStore::search(conn(), "zq", std::nullopt, 10)), std::vector<std::string>{});
  // Length is judged after trimming: "zq " is still two characters and stays within the window.
  EXPECT_EQ(previews(ClipStore::search(conn(), "zq ", std::nullopt, 10)), std::vector<std::string>{});
  // Four characters are enough for the full-text index, which reaches the entry however old it is.
  EXPECT_EQ(previews(ClipStore::search(conn(), "zq p", std::nullopt, 10)),
            std::vector<std::string>{"zq pinned long ago"});
}

// The newest entries are looked through before the full-text index is asked; what they are found
// to hold must be what the index would find, letter case, accents and all.
TEST_F(Search, LookingThroughTheNewestFindsWhatTheIndexFinds) {
  // The pieces are joined at random, so matches also run across their joints. They mix letters
  // whose folding is easy to get wrong (dotted and dotless i, sharp s, a combining accent),
  // four-byte characters, quotes, blanks and bytes that are not valid UTF-8.
  const std::vector<std::string> pieces = {
      "abc",
      "ABC",
      "Abc",
      "caf\xc3\xa9",
      "CAF\xc3\x89",
      "cafe\xcc\x81",  // é, É, e and a combining accent
      "stra\xc3\x9f"
      "e",
      "STRASSE",
      "\xc4\xb0stanbul",
      "\xc4\xb1",
      "\xe1\xba\xa3nh",
      "\xc3\x85ngstr\xc3\xb6m",
      "\xce\xa9\xcf\x89",
      "\xf0\x9f\x98\x80",
      "\"q\"",
      " ",
      "  ",
      "\t",
      "\n",
      "x",
      "yz",
      "\xff\xfe",
      "%_\\",
  };
  // The fixed seed makes a failure repeatable. The generator's numbers are set by the C++ standard
  // and reduced with a plain modulo; a standard distribution could pick differently from one
  // library to another.
  std::mt19937 random(20261217);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  std::vector<std::string> texts;
  std::int64_t at = T;
  for (int i = 0; i < 300; ++i) {
    std::string text;
    for (std::size_t n = 1 + pick(6); n > 0; --n) text += pieces[pick(pieces.size())];
    // Steps of 1000 keep the copy times distinct, so the order of a page is never a tie that the
    // two statements could settle differently.
    const auto added = add_text(text, at += 1000);
    // A text that was not stored is left out, so the queries cut from `texts` below come from
    // content the store accepted.
    if (!added || std::holds_alternative<StoreOutcome::Skipped>(added->value)) continue;
    texts.push_back(text);
    // About one entry in thirteen is pinned, which makes pages that have to take pinned entries
    // from anywhere in the history before the newest of the rest.
    if (pick(13) == 0) {
      ASSERT_TRUE(ClipStore::set_pinned(conn(), entry_of(added).id, true));
    }
  }
  std::vector<std::string> queries = {"abc",
                                      "ABC",
                                      "cafe",
                                      "CAF\xc3\x89",
                                      "caf\xc3\xa9 ",
                                      "e\xcc\x81\xcc\x81x",
                                      "strasse",
                                      "stra\xc3\x9f",
                                      "istanbul",
                                      "\xe1\xba\xa3nh",
                                      "ANH",
                                      "angstrom",
                                      "\xcf\x89\xcf\x89",
                                      "\xf0\x9f\x98\x80\xf0\x9f\x98\x80",
                                      "\"q\"",
                                      "q\"a",
                                      "\xff\xfe\xff",
                                      "%_\\",
                                      "c c",
                                      "bc\tx",
                                      "yzx"};
  // Pieces of the texts, cut between characters.
  const auto starts = [](std::string_view text) {
    // Byte offsets at which characters start, with the end of the text added, so n characters give
    // n + 1 offsets: "\xc3\xa9x" gives 0, 2, 3. Bytes such as 0xff are no continuation bytes and
    // count as a character each.
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < text.size(); ++i)
      if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) out.push_back(i);
    out.push_back(text.size());
    return out;
  };
  for (int i = 0; i < 80; ++i) {
    const std::string& text = texts[pick(texts.size())];
    const auto cuts = starts(text);
    // Takes 3 to 10 characters, fewer where the text ends sooner. `from` may fall on the end
    // offset itself, which leaves an empty range that the next line drops.
    const std::size_t from = pick(cuts.size()), to = std::min(cuts.size() - 1, from + 3 + pick(8));
    if (from < to) queries.push_back(text.substr(cuts[from], cuts[to] - cuts[from]));
  }
  // The reference answer: collect every match from the index, sort them all, then cut the page.
  // Search may take another way, but has to give the same entries in the same order.
  auto plain = conn().prepare(
      "SELECT content FROM clip_entries WHERE id IN (SELECT rowid FROM clip_fts WHERE clip_fts MATCH ?1) "
      "ORDER BY pinned DESC, last_copied_at DESC LIMIT ?2");
  ASSERT_TRUE(plain) << plain.error().message;
  for (const auto& query : queries) {
    // The pieces' blanks are all ASCII.
    std::string_view trimmed = query;
    while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.front()))) trimmed.remove_prefix(1);
    while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back()))) trimmed.remove_suffix(1);
    // Three offsets mean two characters. Such queries hold no trigram for the index to match, and
    // search answers them by the rule for short queries instead.
    if (starts(trimmed).size() <= 3) continue;  // two characters or fewer
    std::string match = "\"";
    // Inside an FTS5 string a double quote is written twice: q\"a becomes \"q\"\"a\", a single
    // phrase. Left single, it would end the string early and change the query or make it a syntax
    // error.
    for (char ch : trimmed) match += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    match += '"';
    // Small limits can be filled from the newest entries alone; 50 often asks for more matches
    // than there are, so the search has to go on to the end.
    for (std::uint32_t limit : {1u, 3u, 50u}) {
      // SQLite refuses new bindings on a statement that is still being stepped, so the reset has
      // to come before bind_all.
      plain->reset();
      ASSERT_TRUE(plain->bind_all(match, limit));
      std::vector<std::string> wanted;
      while (*plain->step()) wanted.push_back(plain->column_text(0));
      EXPECT_EQ(previews(ClipStore::search(conn(), query, std::nullopt, limit)), wanted)
          << "query " << ::testing::PrintToString(query) << ", limit " << limit;
    }
  }
}

// What the store's statements cost as the history grows: a page of a search that every entry
// matches is read from the index in order and stops at the page, with no sort of the matches and
// no gathering of them from the full-text index.
TEST_F(Search, ThePlansStopAtThePageHoweverManyEntriesMatch) {
  struct Cost {
    int scan_steps = 0;  // rows stepped over by full scans of a table or an index
    int sorts = 0;
    int vm_steps = 0;
  };
  // What every statement of the connection cost since the last call (those of the full-text
  // index's own reads among them), reset for the next.
  const auto cost_since = [&] {
    Cost cost;
    // Walks the statements alive on the connection, cached ones included. One finalized before
    // this call is gone from the walk, and its steps are not in the sum.
    for (sqlite3_stmt* s = sqlite3_next_stmt(conn().raw(), nullptr); s != nullptr;
         s = sqlite3_next_stmt(conn().raw(), s)) {
      cost.scan_steps += sqlite3_stmt_status(s, SQLITE_STMTSTATUS_FULLSCAN_STEP, 1);
      cost.sorts += sqlite3_stmt_status(s, SQLITE_STMTSTATUS_SORT, 1);
      cost.vm_steps += sqlite3_stmt_status(s, SQLITE_STMTSTATUS_VM_STEP, 1);
    }
    return cost;
  };
  // `count` entries that all hold "token", every 97th pinned, copied a second apart but not in
  // the order they were made.
  std::int64_t made = 0;
  // Numbers go on from `made`, so a second call adds to the first. Copy time is i * 7919 % 100003
  // seconds after a fixed start: entry 1 gets 7919 and entry 13 gets 2944, so insertion order is
  // not recency order. The two numbers share no factor, which keeps the times distinct for the
  // 10,000 entries made here.
  const auto add_entries = [&](std::int64_t count) {
    exec("WITH RECURSIVE n(i) AS (SELECT " + std::to_string(made + 1) + " UNION ALL SELECT i + 1 FROM n WHERE i < " +
         std::to_string(made + count) +
         ") "
         "INSERT INTO clip_entries (content, content_hash, kind, pinned, first_copied_at, last_copied_at) "
         "SELECT 'token entry ' || i, randomblob(32), 'text', i % 97 = 0, 1700000000000 + i * 1000, "
         "1700000000000 + (i * 7919 % 100003) * 1000 FROM n");
    made += count;
  };
  // Each query's page as the plain statement that sorts everything gives it.
  const std::string newest = "SELECT content FROM clip_entries ORDER BY pinned DESC, last_copied_at DESC LIMIT 50";
  // Takes a single word without quotes, as it goes into the statement unescaped.
  const auto plain_match = [](std::string_view word) {
    return "SELECT content FROM clip_entries WHERE id IN (SELECT rowid FROM clip_fts WHERE clip_fts MATCH '\"" +
           std::string(word) + "\"') ORDER BY pinned DESC, last_copied_at DESC LIMIT 50";
  };
  // `same_as` is the SQL whose rows the search must return. The other fields bound the cost, which
  // is checked only after both history sizes have been measured.
  struct Query {
    std::string name, query, same_as;
    bool sorts;         // the short query sorts its 500 newest entries, a rare word its matches
    bool follows_page;  // its cost at 10,000 entries stays that of 1,000
    int most_scanned;   // rows of the recency index read at 10,000 entries
  };
  // The limits on scanned rows leave some slack over the page of 50, but stay far below the 10,000
  // entries. "absent" allows no scanned row at all: the search has to learn that the word is
  // nowhere without going through the history.
  const Query queries[] = {
      {"the newest", "", newest, false, true, 100},
      {"a word in every entry", "token", newest, false, true, 100},
      {"a word in every entry, in other letters", "T\xc3\xb3KEN", newest, false, true, 100},
      {"a word in no entry", "absent", plain_match("absent"), true, true, 0},
      {"two letters in every entry among the newest 500", "to",
       "SELECT content FROM (SELECT * FROM clip_entries ORDER BY last_copied_at DESC LIMIT 500) "
       "ORDER BY pinned DESC, last_copied_at DESC LIMIT 50",
       true, true, 100},
      // Looked for in the newest 4,000 entries, then asked of the index.
      {"a word of the 60 least recent entries", "ancient", plain_match("ancient"), true, false, 4000},
  };
  // Prepares the rare word, then runs each query and returns the costs in the order of `queries`,
  // so that results from two history sizes can be compared by index.
  const auto run_all = [&] {
    // The least recent 60 unpinned entries hold a word of their own.
    exec(
        "UPDATE clip_entries SET content = 'ancient ' || content WHERE id IN (SELECT id FROM clip_entries "
        "WHERE pinned = 0 AND content NOT LIKE 'ancient%' ORDER BY last_copied_at LIMIT 60)");
    // Entries added since the last run may be less recent than ones already marked. The statement
    // above marks the least recent unmarked ones; this one takes the word off marked entries that
    // are no longer among the last 60. \"ancient \" is eight characters, so the old content starts
    // at the ninth. Run the other way round, more than 60 could stay marked.
    exec(
        "UPDATE clip_entries SET content = substr(content, 9) WHERE content LIKE 'ancient%' AND id NOT IN "
        "(SELECT id FROM clip_entries WHERE pinned = 0 ORDER BY last_copied_at LIMIT 60)");
    std::vector<Cost> costs;
    // The counters are emptied before each search, which keeps the updates above and the query
    // before it out of its cost.
    for (const auto& q : queries) {
      (void)cost_since();
      const auto found = previews(ClipStore::search(conn(), q.query, std::nullopt, 50));
      // Read before the comparison below, whose own statement sorts and would be counted too.
      costs.push_back(cost_since());
      EXPECT_EQ(found, column(q.same_as)) << q.name;
    }
    return costs;
  };
  // The same queries run at 1,000 and then at 10,000 entries, as a cost that grows with the
  // history shows only between two sizes.
  add_entries(1000);
  const auto small = run_all();
  add_entries(9000);
  const auto big = run_all();
  for (std::size_t i = 0; i < std::size(queries); ++i) {
    const auto& name = queries[i].name;
    EXPECT_LE(big[i].scan_steps, queries[i].most_scanned) << name << ": the index is read only as far as the page";
    // Queries marked as sorting are left out here; for the others a single sort means that the
    // matches were gathered first instead of being read in order.
    if (!queries[i].sorts) {
      EXPECT_EQ(big[i].sorts, 0) << name;
    }
    // The full-text index reads its list of segments, of which a larger history has a few more.
    if (queries[i].follows_page) {
      // Allows half as much again plus 200 steps: 1,000 steps at the small size allow 1,700 at the
      // large one. Work done for every entry would grow about tenfold and fail.
      EXPECT_LE(big[i].vm_steps, small[i].vm_steps * 3 / 2 + 200)
          << name << ": " << small[i].vm_steps << " steps at "
          << "1,000 entries, " << big[i].vm_steps << " at 10,000";
    }
  }
}

using Pins = StoreTest;

TEST_F(Pins, PinningAndTouchingKeepWhatTheyDoNotName) {
  const auto e = entry_of(add_text("x", T));
  auto pinned = ClipStore::set_pinned(conn(), e.id, true);
  ASSERT_TRUE(pinned);
  EXPECT_TRUE(pinned->pinned);
  EXPECT_EQ(pinned->last_copied_at, T);
  // A touch moves the copy time only; it does not count as another copy, so the count below stays
  // 1.
  ASSERT_TRUE(ClipStore::touch(conn(), e.id, T + 777));
  auto touched = ClipStore::get(conn(), e.id);
  ASSERT_TRUE(touched);
  EXPECT_EQ(touched->last_copied_at, T + 777);
  EXPECT_EQ(touched->copy_count, 1);
  EXPECT_FALSE(ClipStore::set_pinned(conn(), e.id, false)->pinned);

  // Pinning or touching an id that does not exist is an error, unlike deleting one, which
  // succeeds.
  EXPECT_EQ(ClipStore::set_pinned(conn(), 999, true).error().text(), "clipboard entry 999 not found");
  EXPECT_EQ(ClipStore::touch(conn(), 999, T).error().text(), "clipboard entry 999 not found");
}

using Deletion = StoreTest;

TEST_F(Deletion, DeletingRemovesTheRowThenItsFile) {
  const auto e = entry_of(add_image(prepared(5, 5), T));
  // The file's name is stored only in the row, so it has to be read before the entry is deleted.
  const auto file = images() / column("SELECT blob FROM clip_entries").at(0);
  ASSERT_TRUE(fs::exists(file));
  ASSERT_TRUE(ClipStore::delete_entry(conn(), images(), e.id));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(ClipStore::get(conn(), e.id).error().text(), "clipboard entry " + std::to_string(e.id) + " not found");
  EXPECT_TRUE(previews(ClipStore::search(conn(), "png", std::nullopt, 10)).empty()) << "the index follows";
  EXPECT_TRUE(ClipStore::delete_entry(conn(), images(), e.id)) << "a missing id is no error";

  // A file already removed by hand is no error either.
  const auto again = entry_of(add_image(prepared(5, 6), T + 10));
  // The first picture's row is gone by now, so the only blob left in the table is that of the new
  // entry.
  fs::remove(images() / column("SELECT blob FROM clip_entries").at(0));
  EXPECT_TRUE(ClipStore::delete_entry(conn(), images(), again.id));
}

TEST_F(Deletion, StoredNamesNeverReachOutsideTheFolder) {
  fs::create_directories(images());
  // A real file outside the folder, so that following either stored name would show. One name
  // climbs out with \"..\"; the other is absolute, and joining an absolute path to a folder with /
  // discards the folder.
  write_file(dir() / "outside.png", "not ours");
  exec(
      "INSERT INTO clip_entries (content, content_hash, kind, first_copied_at, last_copied_at, blob) VALUES "
      "('a', x'01', 'image', 1, 1, '../outside.png'), ('b', x'02', 'image', 1, 1, '" +
      (dir() / "outside.png").string() + "')");
  // The last row inserted is the one with the absolute path. Its name is not accepted as a picture
  // file, so the entry is pasted as its text.
  auto content = ClipStore::paste_content(conn(), images(), conn().last_insert_rowid());
  ASSERT_TRUE(content);
  EXPECT_TRUE(std::holds_alternative<PasteContent::Text>(content->value));
  auto cleared = ClipStore::clear(conn(), images(), false);
  ASSERT_TRUE(cleared);
  // Both rows are still removed and counted; only the file they name is left alone.
  EXPECT_EQ(*cleared, 2u);
  EXPECT_TRUE(fs::exists(dir() / "outside.png"));
}

TEST_F(Deletion, ClearWithAndWithoutThePinned) {
  const auto kept = entry_of(add_image(prepared(7, 7), T));
  ASSERT_TRUE(ClipStore::set_pinned(conn(), kept.id, true));
  entry_of(add_image(prepared(7, 8), T + 10));
  entry_of(add_text("one", T + 20));
  entry_of(add_text("two", T + 30));
  // Both names are read while the rows exist, since after the clear there is no way to look up the
  // removed one.
  const auto kept_file = images() / column("SELECT blob FROM clip_entries WHERE pinned = 1").at(0);
  const auto gone_file = images() / column("SELECT blob FROM clip_entries WHERE pinned = 0 AND blob IS NOT NULL").at(0);

  auto cleared = ClipStore::clear(conn(), images(), true);
  ASSERT_TRUE(cleared);
  // One picture and two texts are removed; the count is of entries, not of files.
  EXPECT_EQ(*cleared, 3u);
  EXPECT_TRUE(fs::exists(kept_file));
  EXPECT_FALSE(fs::exists(gone_file));
  EXPECT_EQ(previews(ClipStore::list(conn(), std::nullopt, 10)),
            std::vector<std::string>{"image \xe1\xba\xa3nh png 7x7"});

  // Without keeping the pinned, the clear takes the last entry and its file as well.
  cleared = ClipStore::clear(conn(), images(), false);
  ASSERT_TRUE(cleared);
  EXPECT_EQ(*cleared, 1u);
  EXPECT_FALSE(fs::exists(kept_file));
  EXPECT_EQ(column("SELECT count(*) FROM clip_entries"), std::vector<std::string>{"0"});
}

// A deleted password must not stay readable in the file (in a page left
// half used, a page set free, an overflow page or the write-ahead log),
// neither while the program runs nor once it has quit.
TEST_F(Deletion, DeletedContentLeavesNoReadableTraceInTheDatabaseFiles) {
  struct Case {
    std::string name;
    std::string secret;
    // Runs only after the case's entries have been added, so the ids and the time it uses are
    // those of that moment.
    std::function<void()> remove;
  };
  std::int64_t at = T;
  const auto add = [&](const std::string& text) { return entry_of(add_text(text, at += 10)); };
  const Case cases[] = {
      {"a clear that keeps the pinned", "hunter2-kept-off-the-clear",
       [&] { ASSERT_TRUE(ClipStore::clear(conn(), images(), true)); }},
      {"one entry deleted", "hunter2-deleted-alone",
       [&] {
         // Two entries hold the secret, a short one and a long one. One is deleted by itself and
         // the rest after it, so each deletion has to clean up its own pages.
         const auto id = column("SELECT id FROM clip_entries WHERE content LIKE '%deleted-alone%' LIMIT 1").at(0);
         ASSERT_TRUE(ClipStore::delete_entry(conn(), images(), std::stoll(id)));
         for (const auto& other : column("SELECT id FROM clip_entries WHERE content LIKE '%deleted-alone%'"))
           ASSERT_TRUE(ClipStore::delete_entry(conn(), images(), std::stoll(other)));
       }},
      {"entries pruned beyond the newest", "hunter2-pruned-as-old",
       [&] {
         // The three \"after\" entries are the newest, so a limit of 3 puts both entries with the
         // secret beyond it. This changes the fixture's limits for good, which is harmless only
         // because the case is the last.
         limits.max_entries = 3;
         ASSERT_TRUE(prune_history(database(), images(), limits, at));
       }},
  };
  // Counts the secret in the raw bytes of the main file and the write-ahead log. Both are read
  // because a recent write may be in the log alone, and SQL would not show what is left in freed
  // space.
  const auto traces = [&](const std::string& secret) {
    std::size_t found = 0;
    for (const char* name : {"corvantis.db", "corvantis.db-wal"}) {
      const std::string bytes = read_file(dir() / name);
      for (auto i = bytes.find(secret); i != std::string::npos; i = bytes.find(secret, i + 1)) ++found;
    }
    return found;
  };
  const auto pinned = add("pinned for good");
  ASSERT_TRUE(ClipStore::set_pinned(conn(), pinned.id, true));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows around it share its pages; a long copy of it fills pages of its own.
    for (int i = 0; i < 200; ++i) add("filler " + std::to_string(i) + std::string(150, 'f'));
    add("the password is " + c.secret);
    add(c.secret + " " + std::string(20000, 'x'));
    for (int i = 0; i < 3; ++i) add("after " + std::to_string(i) + std::string(150, 'a'));
    // Without this, a secret that never reached the files in readable form would pass the check
    // after the removal.
    ASSERT_GT(traces(c.secret), 0u);
    c.remove();
    EXPECT_EQ(traces(c.secret), 0u) << "while the program runs";
  }
  // Closing the last connection makes SQLite copy the log back into the main file, which could
  // bring an old page with it; so all secrets are looked for again.
  close_database();
  for (const auto& c : cases) EXPECT_EQ(traces(c.secret), 0u) << c.name << ", after quitting";
}

using Paste = StoreTest;

TEST_F(Paste, FileListsSplitIntoLines) {
  struct Case {
    std::string name, content;
    std::vector<std::string> paths;
  };
  // A line feed ends a path, and one carriage return just before it goes too. Text after the last
  // line feed is a path only if there is some: \"/a\\n\" gives one path, but the empty line in
  // \"/a\\n\\n/b\" gives an empty path between the two.
  const Case cases[] = {
      {"three paths in stored order", "/c\n/a\n/b", {"/c", "/a", "/b"}},
      {"CR LF ends a path too", "/a\r\n/b\r\n", {"/a", "/b"}},
      {"a final line feed adds no path", "/a\n", {"/a"}},
      {"an empty line is an empty path", "/a\n\n/b", {"/a", "", "/b"}},
      {"a carriage return inside stays", "/a\rb", {"/a\rb"}},
      {"nothing is no path", "", {}},
  };
  for (const auto& c : cases) {
    // The table is emptied first, so the one fixed hash can serve each case. The insert is plain
    // SQL, which puts the line ends into the column exactly as written here.
    exec("DELETE FROM clip_entries");
    auto stmt = conn().prepare(
        "INSERT INTO clip_entries (content, content_hash, kind, first_copied_at, last_copied_at) VALUES (?1, x'01', 'files', 1, 1)");
    ASSERT_TRUE(stmt && stmt->bind_all(c.content) && stmt->run());
    auto content = ClipStore::paste_content(conn(), images(), conn().last_insert_rowid());
    ASSERT_TRUE(content) << c.name;
    // Even empty content has to come back as a file list with no paths, not as an empty text.
    ASSERT_TRUE(std::holds_alternative<PasteContent::Files>(content->value)) << c.name;
    EXPECT_EQ(std::get<PasteContent::Files>(content->value).paths, c.paths) << c.name;
  }
}

TEST_F(Paste, PicturesGiveTheirFileAndTextsTheirContent) {
  const auto picture = entry_of(add_image(prepared(2, 2, "image/jpeg"), T));
  auto content = ClipStore::paste_content(conn(), images(), picture.id);
  ASSERT_TRUE(content);
  // Refers into `content`, so it is valid only as long as that result is. If the entry came back
  // as another kind, std::get would throw and fail the test.
  const auto& image = std::get<PasteContent::Image>(content->value);
  EXPECT_EQ(image.path, images() / column("SELECT blob FROM clip_entries").at(0));
  EXPECT_EQ(image.mime, "image/jpeg");

  // With no stored type the answer is \"image/png\", even for this picture, which was stored as a
  // JPEG; the type is not worked out again from the file.
  exec("UPDATE clip_entries SET mime = NULL");
  EXPECT_EQ(std::get<PasteContent::Image>(ClipStore::paste_content(conn(), images(), picture.id)->value).mime,
            "image/png");
  // With no file to give, a picture is pasted as its searchable words.
  exec("UPDATE clip_entries SET blob = NULL");
  EXPECT_EQ(std::get<PasteContent::Text>(ClipStore::paste_content(conn(), images(), picture.id)->value).text,
            "image \xe1\xba\xa3nh jpg 2x2");

  // The blanks at both ends must survive storing and pasting, although a search query is trimmed.
  const auto text = entry_of(add_text(" as copied ", T + 10));
  EXPECT_EQ(std::get<PasteContent::Text>(ClipStore::paste_content(conn(), images(), text.id)->value).text,
            " as copied ");
  EXPECT_EQ(ClipStore::paste_content(conn(), images(), 12345).error().text(), "clipboard entry 12345 not found");
}

}  // namespace
}  // namespace cv::clipboard
