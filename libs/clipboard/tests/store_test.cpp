/*
 * Copies texts, file lists and pictures into the history store and checks the answer, the stored
 * row and the files on disk. ClipStore::add answers with Inserted, Bumped or Skipped, or with an
 * error, and the helpers below and the fixture's entry_of() unpack that answer. The suite names
 * are aliases of one fixture, so each test starts with a fresh database and no images folder. Time
 * is passed in by the caller, so repeats depend on the times a test gives and not on a clock.
 * Steps meant as separate copies are therefore set at least 1,500 ms apart.
 */
#include "cv/clipboard/store.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store_fixture.hpp"

namespace cv::clipboard {
namespace {

using testing::mode;
using testing::read_file;
using testing::StoreTest;
using testing::write_file;
namespace fs = std::filesystem;

using testing::T;

// False for an error as well as for another answer. The check of outcome comes first because an
// error has no value to look into.
template <class V>
bool is(const StoreResult<StoreOutcome>& outcome) {
  return outcome && std::holds_alternative<V>(outcome->value);
}

// For any other answer the expectation fails and Empty is returned only to have a value, so a test
// that expects Empty still fails.
SkipReason skipped(const StoreResult<StoreOutcome>& outcome) {
  EXPECT_TRUE(is<StoreOutcome::Skipped>(outcome));
  return is<StoreOutcome::Skipped>(outcome) ? std::get<StoreOutcome::Skipped>(outcome->value).reason
                                            : SkipReason::Empty;
}

using TextStore = StoreTest;

TEST_F(TextStore, StoresTheTextAsCopied) {
  auto outcome = ClipStore::add(conn(), images(), {CaptureItem::Text{"  caf\xc3\xa9 au lait\n"}}, "editor", T, limits);
  ASSERT_TRUE(is<StoreOutcome::Inserted>(outcome));
  const auto& e = std::get<StoreOutcome::Inserted>(outcome->value).entry;
  EXPECT_EQ(e.kind, "text");
  EXPECT_EQ(e.preview, "  caf\xc3\xa9 au lait\n");
  // Characters and bytes are counted apart: \xc3\xa9 is one character in two bytes, so this text
  // has 15 characters and 16 bytes, blanks and line feed included.
  EXPECT_EQ(e.chars, 15);
  EXPECT_EQ(e.byte_size, 16);
  EXPECT_EQ(e.source_app, "editor");
  EXPECT_EQ(e.first_copied_at, T);
  EXPECT_EQ(e.last_copied_at, T);
  EXPECT_EQ(e.copy_count, 1);
  EXPECT_FALSE(e.pinned);
  EXPECT_EQ(e.width, std::nullopt);
  EXPECT_EQ(e.thumb, std::nullopt);
  // The surrounding blanks are part of the content and of its hash.
  EXPECT_TRUE(is<StoreOutcome::Inserted>(add_text("caf\xc3\xa9 au lait", T + 5000)));
  EXPECT_FALSE(fs::exists(images())) << "texts need no images folder";
}

TEST_F(TextStore, RefusesBlankAndOversizedTexts) {
  struct Case {
    std::string name, text;
    SkipReason reason;
  };
  // Blank goes beyond ASCII: the third text holds U+00A0, U+3000 and the line separator U+2028.
  // The last one is a byte over 1,048,576, the largest size accepted, which is stored further
  // down.
  const Case cases[] = {
      {"nothing", "", SkipReason::Empty},
      {"spaces, tabs and line breaks", " \t\r\n \n", SkipReason::Empty},
      {"no-break and ideographic spaces", "\xc2\xa0\xe3\x80\x80\xe2\x80\xa8", SkipReason::Empty},
      {"one byte over the limit", std::string(1'048'577, 'x'), SkipReason::TooLarge},
  };
  // Each refusal must also leave the table empty, which the count after the loop shows.
  for (const auto& c : cases) EXPECT_EQ(skipped(add_text(c.text, T)), c.reason) << c.name;
  EXPECT_EQ(column("SELECT count(*) FROM clip_entries"), std::vector<std::string>{"0"});
  const auto at_limit = entry_of(add_text(std::string(1'048'576, 'x'), T));
  EXPECT_EQ(at_limit.byte_size, 1'048'576);
  EXPECT_EQ(at_limit.preview.size(), 400u) << "the preview is cut, the content is not";
}

TEST_F(TextStore, RepeatsAndBumps) {
  // Each step: the text copied, when, and what the store answers.
  enum class Answer { Inserted, Bumped, Repeat };
  struct Step {
    std::string name, text;
    std::int64_t at;
    Answer answer;
    std::int64_t copies;
  };
  // The window is 1,500 ms and is measured from the last copy that was stored. The repeat at T +
  // 1499 does not move it, or T + 1500 would be a repeat too. It applies to the newest entry only:
  // A at T + 1700 is bumped just 200 ms after its last copy, because B came between.
  const Step steps[] = {
      {"a new text", "A", T, Answer::Inserted, 1},
      {"the newest again at once is the same copy", "A", T + 1499, Answer::Repeat, 1},
      {"the newest after the window is a new copy", "A", T + 1500, Answer::Bumped, 2},
      {"another text", "B", T + 1600, Answer::Inserted, 1},
      {"A again at once: it is not the newest", "A", T + 1700, Answer::Bumped, 3},
      {"a clock that went back is inside the window", "A", T - 60'000, Answer::Repeat, 3},
  };
  for (const auto& s : steps) {
    auto outcome = add_text(s.text, s.at);
    switch (s.answer) {
      case Answer::Inserted: ASSERT_TRUE(is<StoreOutcome::Inserted>(outcome)) << s.name; break;
      case Answer::Bumped: ASSERT_TRUE(is<StoreOutcome::Bumped>(outcome)) << s.name; break;
      // The continue goes on with the next step, since a repeat has no entry to look at and
      // entry_of() would fail the test on a skip.
      case Answer::Repeat: ASSERT_EQ(skipped(outcome), SkipReason::Repeat) << s.name; continue;
    }
    const auto e = entry_of(outcome);
    EXPECT_EQ(e.copy_count, s.copies) << s.name;
    EXPECT_EQ(e.last_copied_at, s.at) << s.name;
  }
  // A ends with its first time unchanged and its last at T + 1700: the repeat dated before T
  // changed neither the time nor the count.
  EXPECT_EQ(
      column(
          "SELECT content || ' ' || first_copied_at || ' ' || last_copied_at || ' ' || copy_count FROM clip_entries ORDER BY id"),
      (std::vector<std::string>{"A 1700000000000 1700000001700 3", "B 1700000001600 1700000001600 1"}));
}

// A bump that commits while its reads are still open keeps the automatic
// checkpoint from moving anything, and the WAL grows with every copy (to
// 120 MB here); with the reads ended first it stays at the checkpoint's
// 1,000 pages.
TEST_F(TextStore, RepeatedCopiesKeepTheWriteAheadLogSmall) {
  // Without a sync per commit: what the WAL holds is the same, 10,000 commits take a second.
  ASSERT_TRUE(conn().execute_batch("PRAGMA synchronous = OFF"));
  std::int64_t at = T;
  // Two texts take turns, 2,000 ms apart, so no copy counts as a repeat. After the first two
  // inserts each add is a bump, and the copy counts must sum to 10,000.
  for (int i = 0; i < 10'000; ++i) {
    ASSERT_TRUE(add_text(i % 2 == 0 ? "copied again" : "and again", at)) << i;
    at += 2'000;
  }
  EXPECT_EQ(column("SELECT sum(copy_count) FROM clip_entries"), std::vector<std::string>{"10000"});
  // 1,000 pages of SQLite's default 4,096 bytes, each with a 24-byte frame header, come to about
  // 4.12 million bytes, just below this bound of 4,194,304.
  EXPECT_LT(std::filesystem::file_size(dir() / "corvantis.db-wal"), 4u * 1024 * 1024);
}

// A bump keeps what the first copy and the user have set: the entry stays pinned and still names
// terminal, though the second copy came from browser.
TEST_F(TextStore, BumpKeepsPinAndSource) {
  auto first = entry_of(ClipStore::add(conn(), images(), {CaptureItem::Text{"kept"}}, "terminal", T, limits));
  ASSERT_TRUE(ClipStore::set_pinned(conn(), first.id, true));
  auto again = ClipStore::add(conn(), images(), {CaptureItem::Text{"kept"}}, "browser", T + 9000, limits);
  ASSERT_TRUE(is<StoreOutcome::Bumped>(again));
  const auto e = entry_of(again);
  EXPECT_TRUE(e.pinned);
  EXPECT_EQ(e.source_app, "terminal");
  EXPECT_EQ(e.first_copied_at, T);
}

using FileStore = StoreTest;

TEST_F(FileStore, OneEntryPerOrderedList) {
  EXPECT_EQ(skipped(add_files({}, T)), SkipReason::Empty);
  const auto e = entry_of(add_files({"/home/u/a.txt", "/home/u/b c.txt"}, T));
  EXPECT_EQ(e.kind, "files");
  EXPECT_EQ(e.preview, "/home/u/a.txt\n/home/u/b c.txt");
  // The paths are joined by a line feed: 13 + 1 + 15 = 29 bytes.
  EXPECT_EQ(e.byte_size, 29);
  EXPECT_TRUE(is<StoreOutcome::Bumped>(add_files({"/home/u/a.txt", "/home/u/b c.txt"}, T + 2000)));
  // The same paths in another order are another list and so another entry.
  EXPECT_TRUE(is<StoreOutcome::Inserted>(add_files({"/home/u/b c.txt", "/home/u/a.txt"}, T + 4000)));
  EXPECT_EQ(column("SELECT count(*) FROM clip_entries"), std::vector<std::string>{"2"});
}

TEST_F(FileStore, PreviewHoldsEveryPath) {
  std::vector<std::string> paths;
  // The 40 paths and their line feeds take 1,349 bytes, well past the 400 at which the preview of
  // a text is cut. A list is not cut, so its last path must be there.
  for (int i = 0; i < 40; ++i) paths.push_back("/home/user/projects/report-" + std::to_string(i) + ".pdf");
  const auto e = entry_of(add_files(paths, T));
  EXPECT_GT(e.preview.size(), 400u);
  EXPECT_TRUE(e.preview.ends_with("report-39.pdf"));
}

// A text spelling "files", a line feed and a path once hashed like the list
// of that path, so copying the text bumped the file entry (and pasted files).
TEST_F(FileStore, ATextNeverMergesWithAFileList) {
  const auto files = entry_of(add_files({"/home/u/a.txt"}, T));
  const auto text = entry_of(add_text("files\n/home/u/a.txt", T + 5000));
  EXPECT_NE(text.id, files.id);
  EXPECT_EQ(text.kind, "text");
  EXPECT_EQ(text.copy_count, 1);
  // The kind decides what is pasted, so this entry must give back text and not a file.
  auto content = ClipStore::paste_content(conn(), images(), text.id);
  ASSERT_TRUE(content);
  EXPECT_TRUE(std::holds_alternative<PasteContent::Text>(content->value));
}

using PictureStore = StoreTest;

TEST_F(PictureStore, KeepsThePictureOnceAsAPrivateFile) {
  const PreparedImage image = prepared(100, 50);
  const auto e = entry_of(add_image(image, T));
  EXPECT_EQ(e.kind, "image");
  EXPECT_EQ(e.preview, "image \xe1\xba\xa3nh png 100x50");
  EXPECT_EQ(e.width, 100);
  EXPECT_EQ(e.height, 50);
  // The size of the picture's own bytes, without the thumbnail.
  EXPECT_EQ(e.byte_size, static_cast<std::int64_t>(image.bytes.size()));
  const std::string hex = testing::hex16(image.hash);
  // The address holds both the row's id and the picture's hash, and thumb() checks the two
  // together.
  EXPECT_EQ(e.thumb, "/clip-thumb/" + std::to_string(e.id) + "/" + hex + ".png");
  EXPECT_EQ(column("SELECT blob || ' ' || mime FROM clip_entries"), std::vector<std::string>{hex + ".png image/png"});
  EXPECT_EQ(read_file(images() / (hex + ".png")), std::string(image.bytes.begin(), image.bytes.end()));
  // The folder is open to its owner only (0700), and the file can be read and written by its owner
  // only (0600).
  EXPECT_EQ(mode(images()), fs::perms::owner_all);
  EXPECT_EQ(mode(images() / (hex + ".png")), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(std::distance(fs::directory_iterator(images()), {}), 1) << "no temp file is left";

  // Found again by its hash: bumped, and no file is written for it.
  fs::remove(images() / (hex + ".png"));
  EXPECT_TRUE(is<StoreOutcome::Bumped>(add_image(prepared(100, 50), T + 2000)));
  EXPECT_FALSE(fs::exists(images() / (hex + ".png")));
}

TEST_F(PictureStore, ExtensionFollowsTheMime) {
  // prepared() encodes a PNG whatever the mime, so the .jpg here comes from the mime it was given
  // and not from the bytes.
  const auto jpeg = entry_of(add_image(prepared(6, 4, "image/jpeg"), T));
  EXPECT_EQ(jpeg.preview, "image \xe1\xba\xa3nh jpg 6x4");
  // The name starts with 32 hex digits and substr counts from 1, so position 33 is where the
  // extension begins.
  EXPECT_EQ(column("SELECT substr(blob, 33) || ' ' || mime FROM clip_entries"),
            std::vector<std::string>{".jpg image/jpeg"});
}

TEST_F(PictureStore, AnExistingFileIsNotRewritten) {
  const PreparedImage image = prepared(8, 8);
  const std::string hex = testing::hex16(image.hash);
  fs::create_directories(images());
  // The name comes from the picture's hash, so a file that already has it is taken as this
  // picture. The odd content is there to show whether it was written over.
  write_file(images() / (hex + ".png"), "left by a failed insert");
  EXPECT_TRUE(is<StoreOutcome::Inserted>(add_image(image, T)));
  EXPECT_EQ(read_file(images() / (hex + ".png")), "left by a failed insert");
}

TEST_F(PictureStore, ALinkInTheFoldersPlaceIsNotFollowed) {
  const fs::path elsewhere = images().parent_path() / "elsewhere";
  fs::create_directories(elsewhere);
  // Set outright so that the mode does not depend on the umask. Had the link been followed, the
  // folder's mode could have become 0700, the one the store gives its own folder.
  fs::permissions(elsewhere, fs::perms(0755));
  fs::create_directory_symlink(elsewhere, images());
  auto outcome = add_image(prepared(8, 8), T);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().text(), "file error: Too many levels of symbolic links");
  // The refusal must come before anything is changed: no file in the linked folder, the same mode
  // on it, and no row for the picture.
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_EQ(fs::status(elsewhere).permissions(), fs::perms(0755));
  EXPECT_EQ(column("SELECT count(*) FROM clip_entries"), std::vector<std::string>{"0"});
}

TEST_F(PictureStore, AFolderThatCannotBeMadeIsAFileError) {
  // A plain file at the folder's path makes the folder impossible to create or open. The picture's
  // row must not be stored without its file.
  write_file(images(), "a file where the folder belongs");
  auto outcome = add_image(prepared(8, 8), T);
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().is<ClipStoreError::File>());
  EXPECT_EQ(outcome.error().text(), "file error: Not a directory");
  EXPECT_EQ(column("SELECT count(*) FROM clip_entries"), std::vector<std::string>{"0"});
}

using EntryRead = StoreTest;

TEST_F(EntryRead, MissingIdIsNotFound) {
  auto e = ClipStore::get(conn(), 42);
  ASSERT_FALSE(e);
  EXPECT_TRUE(e.error().is<ClipStoreError::NotFound>());
  EXPECT_EQ(e.error().text(), "clipboard entry 42 not found");
}

TEST_F(EntryRead, ARowOfWrongTypesIsADatabaseError) {
  struct Case {
    std::string name, values;
  };
  // Values in the order of the INSERT below. SQLite keeps a blob as a blob in these columns, and
  // keeps 'noon' as text where a number belongs, so such rows can be stored and reading them has
  // to check the types.
  const Case cases[] = {
      {"a kind that is a blob", "'x', x'01', x'00', NULL, 1, 1, NULL, NULL"},
      {"a time that is text", "'x', x'02', 'text', NULL, 'noon', 1, NULL, NULL"},
      {"a source that is a blob", "'x', x'03', 'text', x'ff', 1, 1, NULL, NULL"},
      {"a thumbnail's picture file name that is a blob", "'x', x'04', 'image', NULL, 1, 1, x'89', x'01'"},
  };
  for (const auto& c : cases) {
    exec(
        "DELETE FROM clip_entries; INSERT INTO clip_entries (content, content_hash, kind, source_app, first_copied_at, last_copied_at, thumb, blob) VALUES (" +
        c.values + ")");
    auto e = ClipStore::get(conn(), conn().last_insert_rowid());
    ASSERT_FALSE(e) << c.name;
    EXPECT_EQ(e.error().text(), "database error: datatype mismatch") << c.name;
    // One such row makes the whole list fail; it is not left out or filled with defaults.
    EXPECT_FALSE(ClipStore::list(conn(), std::nullopt, 10)) << c.name;
  }
}

TEST(ClipStoreErrors, WithoutItsTablesEveryCallIsADatabaseError) {
  auto db = core::Database::open(":memory:", {});
  ASSERT_TRUE(db);
  auto g = lock_connection(*db);
  // The folder does not matter here, as a text needs none. The error comes from the absent table.
  auto added = ClipStore::add(g->connection(), "/nonexistent", {CaptureItem::Text{"x"}}, std::nullopt, T, ClipLimits{});
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().text(), "database error: no such table: clip_entries");
}

TEST_F(PictureStore, AThumbnailIsFoundOnlyAtTheAddressItsEntryNames) {
  const PreparedImage image = prepared(100, 50);
  const auto picture = entry_of(add_image(image, T));
  const auto text = entry_of(add_text("words", T + 5000));
  ASSERT_TRUE(picture.thumb);
  EXPECT_EQ(text.thumb, std::nullopt);
  const std::vector<std::uint8_t> png(image.thumb.begin(), image.thumb.end());
  const std::string hex = testing::hex16(image.hash);
  const std::string id = std::to_string(picture.id);
  // An address must match in every part. The wrong ones have another extension, the id of a text,
  // an empty name, an empty id, a minus sign before the id, no name at all, or another prefix.
  const std::pair<std::string, std::optional<std::vector<std::uint8_t>>> cases[] = {
      {*picture.thumb, png},
      {"/clip-thumb/" + id + "/" + hex + ".jpg", std::nullopt},  // another picture's name
      {"/clip-thumb/" + std::to_string(text.id) + "/" + hex + ".png", std::nullopt},
      {"/clip-thumb/" + id + "/", std::nullopt},
      {"/clip-thumb//" + hex + ".png", std::nullopt},
      {"/clip-thumb/-" + id + "/" + hex + ".png", std::nullopt},
      {"/clip-thumb/" + id, std::nullopt},
      {"/index.html", std::nullopt},
  };
  for (const auto& [path, expected] : cases) {
    auto found = ClipStore::thumb(conn(), path);
    // An address that names nothing is a successful call with an empty answer, not an error.
    ASSERT_TRUE(found) << path;
    EXPECT_EQ(*found, expected) << path;
  }
  // Once its entry is deleted, the address names nothing.
  ASSERT_TRUE(ClipStore::delete_entry(conn(), images(), picture.id));
  auto gone = ClipStore::thumb(conn(), *picture.thumb);
  ASSERT_TRUE(gone);
  EXPECT_EQ(*gone, std::nullopt);
}

// A database that may not grow is what a full disk looks like to SQLite.
TEST_F(PictureStore, ACopyTheDiskHasNoRoomForKeepsNothingAndSaysTheDiskIsFull) {
  ASSERT_TRUE(entry_of(add_text("fits", T)).id);
  // The limit is set to the pages already in use, so SQLite can still use free room inside them
  // but cannot add one.
  const auto pages = column("PRAGMA page_count");
  ASSERT_TRUE(conn().execute_batch("PRAGMA max_page_count = " + pages.at(0)));
  // Noise, so that neither the picture nor its thumbnail shrinks into the pages there are.
  imaging::Image noise{400, 400, std::vector<std::uint8_t>(400 * 400 * 4)};
  std::uint32_t state = 1;
  // A fixed seed gives the same noise on each run, and the unsigned arithmetic wraps as intended.
  // The top 8 bits are taken because the low bits of such a generator repeat after a short while.
  for (auto& byte : noise.rgba) byte = static_cast<std::uint8_t>((state = state * 1'103'515'245u + 12'345u) >> 24);
  auto image = prepare_image("image/png", *imaging::encode_png(noise), limits);
  ASSERT_TRUE(image);
  auto outcome = add_image(*image, T + 10'000);
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().is<ClipStoreError::DiskFull>()) << outcome.error().text();
  EXPECT_EQ(outcome.error().text(), "the disk is full");
  // Only the text from before the limit is left: the failed insert is rolled back and the store
  // stays readable.
  EXPECT_EQ(column("SELECT count(*) FROM clip_entries"), std::vector<std::string>{"1"});
  // Counts files only, so it makes no difference whether the emptied folder itself stays or goes.
  std::size_t files = 0;
  if (std::filesystem::exists(images()))
    for (const auto& f : std::filesystem::directory_iterator(images())) files += f.is_regular_file() ? 1u : 0u;
  EXPECT_EQ(files, 0u) << "the picture written for the row went with it";
}

}  // namespace
}  // namespace cv::clipboard
