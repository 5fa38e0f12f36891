/*
 * Runs the store's create, edit, delete, restore and list functions against a real database and
 * checks both the returned note and the raw columns. A Device supplies the connection, the clock
 * handed to the writes and a time that the tests move with advance. Tests and table cases that
 * need a database build their own Device, so no rows carry over between them. Setting dirty to 0
 * by SQL plays the part of a finished push, after which the next write has to record the pushed
 * version as its base.
 */
#include "cv/notes/store.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "notes_db.hpp"

namespace cv::notes {
namespace {

using testing::Device;

// A note is refused when both fields are empty after trimming; one of them may be empty, as the
// cases with only a title or only a body show.
TEST(NormalizeNoteText, TrimsUnicodeWhiteSpaceAndFlattensTheTitle) {
  struct Case {
    std::string name;
    std::string title;
    std::string body;
    std::optional<NoteText> result;  // none: Empty
  };
  // In the body case the leading line feed and two blanks go, as do the two blanks and line feed
  // at the end, while the empty line between the two paragraphs stays. In the carriage return case
  // just the line feed turns into a blank, which leaves "two\r words".
  const Case cases[] = {
      {"blanks, a line feed and a tab are empty", "  ", "\n\t", std::nullopt},
      {"ideographic and no-break spaces are white space", "\u3000\u00a0", "\u2028\u0085", std::nullopt},
      {"a line feed in the title becomes one space", "two\nwords", "", NoteText{"two words", ""}},
      {"a carriage return before it stays", "two\r\nwords", "", NoteText{"two\r words", ""}},
      {"the body keeps its inner line breaks", "", "\n  # head\n\nline  \n", NoteText{"", "# head\n\nline"}},
      {"ends are trimmed by the Unicode property", "\u2003Tiêu đề\u202f", "x", NoteText{"Tiêu đề", "x"}},
      {"a zero-width space is not white space", "\u200b", "", NoteText{"\u200b", ""}},
  };
  for (const auto& c : cases) {
    const auto got = normalize_note_text(c.title, c.body);
    // The error is read only after the result is known to have failed, and the value only after it
    // is known to hold one.
    if (!c.result) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().text(), "note is empty") << c.name;
    } else {
      ASSERT_TRUE(got) << c.name << ": " << got.error().text();
      EXPECT_EQ(*got, *c.result) << c.name;
    }
  }
}

TEST(NotesStore, CreateStampsANewDirtyVersion) {
  Device d;
  const auto note = create_note(d.c(), d.clock, "", "  first\n");
  ASSERT_TRUE(note) << note.error().text();
  EXPECT_EQ(note->title, "");
  EXPECT_EQ(note->body, "first");
  EXPECT_FALSE(note->pinned);
  EXPECT_EQ(note->created_at, d.now_ms());
  EXPECT_EQ(note->updated_at, d.now_ms());
  EXPECT_EQ(note->conflict_of, std::nullopt);
  // A new note waits to be pushed and has no base, since no earlier version of it was ever pushed.
  EXPECT_EQ(d.column_of(note->id, "dirty"), "1");
  EXPECT_EQ(d.column_of(note->id, "base_hlc"), "NULL");
  // The number parts have a fixed width with leading zeros, so versions of one device can be
  // compared as plain strings, which the later tests do with EXPECT_GT.
  EXPECT_EQ(d.column_of(note->id, "hlc"), "1700000000000-000000-device-a");
  EXPECT_EQ(get_note(d.c(), note->id)->body, "first");

  // A refused note must leave no row behind: the count stays at the one note made above.
  const auto empty = create_note(d.c(), d.clock, "  ", "\n\t");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text(), "note is empty");
  EXPECT_EQ(d.rows(), 1);
}

// Follows one note through edit, pin, delete and restore. A write to a clean row copies the row's
// current hlc to base_hlc, and a write to a dirty row leaves base_hlc alone; both set a greater
// hlc.
TEST(NotesStore, VersionBookkeepingOfEveryWrite) {
  Device d;
  const std::string id = create_note(d.c(), d.clock, "t", "b")->id;
  const std::string created = d.column_of(id, "hlc");

  // Pushed: clean. The first edit keeps the pushed version as its base.
  ASSERT_TRUE(d.c().execute_batch("UPDATE notes SET dirty = 0"));
  d.advance(10);
  const auto edited = update_note(d.c(), d.clock, id, {std::nullopt, "b2", std::nullopt});
  ASSERT_TRUE(edited) << edited.error().text();
  EXPECT_EQ(edited->updated_at, d.now_ms());
  EXPECT_EQ(edited->created_at, d.now_ms() - 10);
  EXPECT_EQ(d.column_of(id, "base_hlc"), created);
  EXPECT_EQ(d.column_of(id, "dirty"), "1");
  const std::string first_edit = d.column_of(id, "hlc");
  EXPECT_GT(first_edit, created);

  // Not pushed yet: later writes keep the base and move the version.
  d.advance(10);
  // Fields without a value in the patch keep what is stored, so pinning must not touch the title.
  ASSERT_TRUE(update_note(d.c(), d.clock, id, {std::nullopt, std::nullopt, true}));
  EXPECT_EQ(d.column_of(id, "base_hlc"), created);
  EXPECT_GT(d.column_of(id, "hlc"), first_edit);
  EXPECT_EQ(d.column_of(id, "title"), "t");
  EXPECT_EQ(d.column_of(id, "pinned"), "1");

  ASSERT_TRUE(d.c().execute_batch("UPDATE notes SET dirty = 0"));
  // At this point base_hlc still holds the version from the first push. The deletion finds a clean
  // row and has to replace that with this one.
  const std::string pushed = d.column_of(id, "hlc");
  d.advance(10);
  ASSERT_TRUE(delete_note(d.c(), d.clock, id));
  EXPECT_EQ(d.column_of(id, "deleted_at"), std::to_string(d.now_ms()));
  EXPECT_EQ(d.column_of(id, "base_hlc"), pushed);
  EXPECT_EQ(d.column_of(id, "dirty"), "1");
  // Deleting keeps the text in the row, which is what lets a restore bring the note back.
  EXPECT_EQ(d.column_of(id, "body"), "b2");
  const std::string deleted = d.column_of(id, "hlc");

  d.advance(10);
  const auto restored = restore_note(d.c(), d.clock, id);
  ASSERT_TRUE(restored) << restored.error().text();
  EXPECT_EQ(restored->updated_at, d.now_ms());
  EXPECT_EQ(d.column_of(id, "deleted_at"), "NULL");
  // The row was still dirty from the deletion, so the base remains the pushed version and does not
  // become the deletion's.
  EXPECT_EQ(d.column_of(id, "base_hlc"), pushed);
  EXPECT_GT(d.column_of(id, "hlc"), deleted);
}

TEST(NotesStore, AnEditThatChangesNothingWritesNothing) {
  Device d;
  const std::string id = create_note(d.c(), d.clock, "title", "body")->id;
  ASSERT_TRUE(d.c().execute_batch("UPDATE notes SET dirty = 0"));
  const std::string hlc = d.column_of(id, "hlc");
  d.advance(10);
  // The first patch repeats the stored values, the second equals them once trimmed, and the third
  // sets nothing. The comparison therefore has to come after the normalization, or the second
  // would count as a change.
  const NotePatch patches[] = {
      {"title", "body", false},
      {" title\n", "\tbody ", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& patch : patches) {
    const auto same = update_note(d.c(), d.clock, id, patch);
    ASSERT_TRUE(same) << same.error().text();
    // The time is that of the creation, 10 ms back, so an edit without effect does not move the
    // note up the list.
    EXPECT_EQ(same->updated_at, d.now_ms() - 10);
    EXPECT_EQ(d.column_of(id, "hlc"), hlc);
    EXPECT_EQ(d.column_of(id, "dirty"), "0");
    EXPECT_EQ(d.column_of(id, "base_hlc"), "NULL");
  }
  // The empty check applies to the note as it would be after the patch, and a refusal leaves the
  // stored text alone.
  const auto emptied = update_note(d.c(), d.clock, id, {"", " ", std::nullopt});
  ASSERT_FALSE(emptied);
  EXPECT_EQ(emptied.error().text(), "note is empty");
  EXPECT_EQ(d.column_of(id, "body"), "body");
}

// An editor that opened the note at `opened` and saves when the stored note
// may have moved on since.
TEST(NotesStore, AnEditMadeOnAnOlderVersionKeepsBothAsAConflictCopy) {
  struct Case {
    std::string name;
    bool moved_on;  // another version was stored after the editor opened the note
    // Written without a base; the loop fills in base_updated_at from the time the editor opened
    // the note.
    NotePatch patch;
    std::string body;                      // the note's body afterwards
    std::optional<std::string> copy_body;  // the conflict copy's, if one is made
    std::optional<std::string> copy_title;
    bool pinned = false;
  };
  // A field the patch leaves out is taken for the copy from the newer stored note, not from the
  // version the editor saw. With a new title alone the editor had "body" on screen, yet the copy's
  // body is "theirs".
  const Case cases[] = {
      {"the same version is edited in place", false, {std::nullopt, "mine", std::nullopt}, "mine", std::nullopt, {}},
      {"a newer version stays and the edit becomes its copy",
       true,
       {std::nullopt, "mine", std::nullopt},
       "theirs",
       "mine",
       "title"},
      {"a new title alone is kept the same way",
       true,
       {"my title", std::nullopt, std::nullopt},
       "theirs",
       "theirs",
       "my title"},
      {"an edit that says what the newer version says changes nothing",
       true,
       {std::nullopt, "theirs", std::nullopt},
       "theirs",
       std::nullopt,
       {}},
      {"a pin alone goes on the note itself",
       true,
       {std::nullopt, std::nullopt, true},
       "theirs",
       std::nullopt,
       {},
       true},
      {"a pin with an edit goes on the note, the text to the copy",
       true,
       {std::nullopt, "mine", true},
       "theirs",
       "mine",
       "title",
       true},
  };
  for (const auto& c : cases) {
    Device d;
    const Note made = *create_note(d.c(), d.clock, "title", "body");
    d.advance(10);
    // Both branches store "theirs" 10 ms after the creation, so the cases start from the same row
    // and differ only in what the editor opened. With a creation at t, the editor holds t if the
    // note moved on and t + 10 if not, and saves at t + 20.
    if (c.moved_on) ASSERT_TRUE(update_note(d.c(), d.clock, made.id, {std::nullopt, "theirs", std::nullopt}));
    else ASSERT_TRUE(update_note(d.c(), d.clock, made.id, {std::nullopt, "theirs", std::nullopt, made.updated_at}));
    const std::int64_t opened = c.moved_on ? made.updated_at : get_note(d.c(), made.id)->updated_at;
    d.advance(10);
    NotePatch patch = c.patch;
    patch.base_updated_at = opened;
    const auto saved = update_note(d.c(), d.clock, made.id, patch);
    ASSERT_TRUE(saved) << c.name << ": " << saved.error().text();
    const auto notes = *list_notes(d.c(), 10);
    const Note& note = *std::find_if(notes.begin(), notes.end(), [&](const Note& n) { return n.id == made.id; });
    EXPECT_EQ(note.body, c.body) << c.name;
    EXPECT_EQ(note.pinned, c.pinned) << c.name;
    ASSERT_EQ(notes.size(), c.copy_body ? 2u : 1u) << c.name;
    if (!c.copy_body) continue;
    // The order of the list depends on the pin and the times, so the copy is told apart by its id
    // and not by its place.
    const Note& copy = notes[0].id == made.id ? notes[1] : notes[0];
    // When a copy is made, the save returns the copy, so a caller must not assume that the id it
    // gets back is the one it passed in.
    EXPECT_EQ(saved->id, copy.id) << c.name;
    EXPECT_EQ(copy.body, *c.copy_body) << c.name;
    EXPECT_EQ(copy.title, *c.copy_title) << c.name;
    EXPECT_EQ(copy.conflict_of, made.id) << c.name;
    EXPECT_EQ(d.column_of(copy.id, "dirty"), "1") << c.name;
  }
}

// The editor names the version it opened. Another version of the same millisecond (two devices
// writing within one) is another version all the same, and a deletion that followed it does not
// take the edit with it.
TEST(NotesStore, AnEditNamesItsVersionWhateverTheMillisecond) {
  // Time never advances in these cases, so updated_at is equal for all versions and only
  // base_version can tell them apart.
  struct Case {
    std::string name;
    std::function<void(Device&, const std::string&)> meanwhile;  // in the same millisecond
    NotePatch patch;
    std::optional<std::string> body;  // the live note's afterwards; none: it stays deleted
    bool pinned = false;
    std::optional<std::string> copy_body;
    std::string error;  // of the save; empty: it succeeds
  };
  // gtest's fatal assertions need a function that returns void. A failure here leaves this lambda,
  // not the test that called it.
  const auto theirs = [](Device& d, const std::string& id) {
    ASSERT_TRUE(update_note(d.c(), d.clock, id, {std::nullopt, "theirs", std::nullopt}));
  };
  const auto deleted = [](Device& d, const std::string& id) { ASSERT_TRUE(delete_note(d.c(), d.clock, id)); };
  const Case cases[] = {
      {"the version opened is edited in place",
       [](Device&, const std::string&) {},
       {std::nullopt, "mine", std::nullopt},
       "mine",
       false,
       std::nullopt,
       ""},
      {"a version of the same millisecond stays and the edit becomes its copy",
       theirs,
       {std::nullopt, "mine", std::nullopt},
       "theirs",
       false,
       "mine",
       ""},
      {"a deletion that followed brings the note back with the edit",
       deleted,
       {std::nullopt, "mine", std::nullopt},
       "mine",
       false,
       std::nullopt,
       ""},
      {"with the pin the edit gives it", deleted, {std::nullopt, "mine", true}, "mine", true, std::nullopt, ""},
      {"a pin alone does not bring it back",
       deleted,
       {std::nullopt, std::nullopt, true},
       std::nullopt,
       false,
       std::nullopt,
       "not found"},
  };
  for (const auto& c : cases) {
    Device d;
    const Note made = *create_note(d.c(), d.clock, "title", "body");
    c.meanwhile(d, made.id);
    NotePatch patch = c.patch;
    // Names the version itself, where the test above named its time. With equal times, a check by
    // time would take "theirs" for the version opened and overwrite it.
    patch.base_version = made.version;
    const auto saved = update_note(d.c(), d.clock, made.id, patch);
    if (!c.error.empty()) {
      ASSERT_FALSE(saved) << c.name;
      EXPECT_EQ(saved.error().text(), "note " + made.id + " " + c.error) << c.name;
    } else {
      ASSERT_TRUE(saved) << c.name << ": " << saved.error().text();
    }
    const auto notes = *list_notes(d.c(), 10);
    const auto note = std::find_if(notes.begin(), notes.end(), [&](const Note& n) { return n.id == made.id; });
    // A note that stays deleted is missing from the list, so the loop has to move on before the
    // iterator is dereferenced.
    if (!c.body) {
      EXPECT_EQ(note, notes.end()) << c.name;
      continue;
    }
    ASSERT_NE(note, notes.end()) << c.name;
    EXPECT_EQ(note->body, *c.body) << c.name;
    EXPECT_EQ(note->pinned, c.pinned) << c.name;
    // The save ran in the same millisecond too, so even a note that was edited or brought back
    // shows the time of its creation.
    EXPECT_EQ(note->updated_at, made.updated_at) << c.name << ": all in one millisecond";
    ASSERT_EQ(notes.size(), c.copy_body ? 2u : 1u) << c.name;
    if (c.copy_body) {
      const Note& copy = notes[0].id == made.id ? notes[1] : notes[0];
      EXPECT_EQ(copy.body, *c.copy_body) << c.name;
      EXPECT_EQ(copy.conflict_of, made.id) << c.name;
    }
  }
}

TEST(NotesStore, DeletedNotesAreGoneUntilRestored) {
  Device d;
  const std::string id = create_note(d.c(), d.clock, "", "x")->id;
  ASSERT_TRUE(delete_note(d.c(), d.clock, id));
  const std::string not_found = "note " + id + " not found";
  EXPECT_EQ(get_note(d.c(), id).error().text(), not_found);
  // This patch names no base version, so a text edit does not revive the deleted note as it does
  // when base_version is given.
  EXPECT_EQ(update_note(d.c(), d.clock, id, {"y", std::nullopt, std::nullopt}).error().text(), not_found);
  EXPECT_EQ(delete_note(d.c(), d.clock, id).error().text(), not_found);
  EXPECT_TRUE(get_note(d.c(), id).error().is<NotesError::NotFound>());
  EXPECT_TRUE(list_notes(d.c(), 500)->empty());
  // The row itself remains after the deletion; reads, edits and a second deletion treat it as
  // absent.
  EXPECT_EQ(d.rows(), 1);

  ASSERT_TRUE(restore_note(d.c(), d.clock, id));
  EXPECT_EQ(list_notes(d.c(), 500)->size(), 1u);
  // Restoring a live note is a new version all the same.
  const std::string before = d.column_of(id, "hlc");
  ASSERT_TRUE(restore_note(d.c(), d.clock, id));
  // The device's time has not moved since the last write, so the clock has to yield a greater
  // version within one millisecond.
  EXPECT_GT(d.column_of(id, "hlc"), before);

  EXPECT_EQ(restore_note(d.c(), d.clock, "nobody").error().text(), "note nobody not found");
  EXPECT_EQ(get_note(d.c(), "nobody").error().text(), "note nobody not found");
}

TEST(NotesStore, ListsAtMostTheLimitPinnedFirstThenNewest) {
  Device d;
  std::vector<std::string> pinned;
  std::vector<std::string> plain;
  for (int i = 0; i < 600; ++i) {
    // Gives the notes distinct times, so newest first is exactly the reverse of the order of
    // creation.
    d.advance(1);
    const auto note = create_note(d.c(), d.clock, "", "note " + std::to_string(i));
    ASSERT_TRUE(note);
    if (i % 10 == 3) {
      // Pinning happens in the millisecond of the creation and so does not disturb the order by
      // time.
      ASSERT_TRUE(update_note(d.c(), d.clock, note->id, {std::nullopt, std::nullopt, true}));
      pinned.push_back(note->id);
    } else {
      plain.push_back(note->id);
    }
  }
  const auto listed = list_notes(d.c(), 500);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 500u);
  // Of 600 notes, those with i % 10 == 3 are pinned, which makes 60, and 540 are plain. The 500
  // listed are then all 60 pinned ones and the newest 440 of the others, both groups read
  // backwards.
  std::vector<std::string> expected(pinned.rbegin(), pinned.rend());
  expected.insert(expected.end(), plain.rbegin(), plain.rend());
  expected.resize(500);
  std::vector<std::string> got;
  for (const auto& n : *listed) got.push_back(n.id);
  EXPECT_EQ(got, expected);
}

TEST(NotesStore, AFailedReadAfterAWriteUndoesTheWrite) {
  Device d;
  // Made before the triggers exist, so this row is sound and can show whether a failed write was
  // undone.
  const std::string id = create_note(d.c(), d.clock, "", "kept")->id;
  // A damaged row: the read after each write finds text where a time belongs.
  ASSERT_TRUE(
      d.c().execute_batch("CREATE TEMP TRIGGER spoil_insert AFTER INSERT ON notes BEGIN\n"
                          "  UPDATE notes SET created_at = 'soon' WHERE seq = new.seq;\n"
                          "END;\n"
                          "CREATE TEMP TRIGGER spoil_update AFTER UPDATE OF hlc ON notes BEGIN\n"
                          "  UPDATE notes SET created_at = 'soon' WHERE seq = new.seq;\n"
                          "END;"));
  // Index 4 counts from zero: created_at is the fifth column the store reads. The write itself
  // succeeds, and the error arises when the note is read back.
  const std::string damaged = "database error: Invalid column type Text at index: 4, name: created_at";
  const auto created = create_note(d.c(), d.clock, "", "new");
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().text(), damaged);
  // The insert had already taken place when the read failed, so a count of 1 shows that it was
  // rolled back.
  EXPECT_EQ(d.rows(), 1);

  const std::string hlc = d.column_of(id, "hlc");
  const auto updated = update_note(d.c(), d.clock, id, {std::nullopt, "changed", std::nullopt});
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error().text(), damaged);
  EXPECT_EQ(d.column_of(id, "body"), "kept");
  EXPECT_EQ(d.column_of(id, "hlc"), hlc);
  // The trigger had put 'soon' here, so the rollback has to cover the trigger's change as well as
  // the edit. Time was never advanced, hence now_ms is still the time of creation.
  EXPECT_EQ(d.column_of(id, "created_at"), std::to_string(d.now_ms()));

  // The note is live, but a restore writes a new hlc all the same, which fires the update trigger.
  EXPECT_EQ(restore_note(d.c(), d.clock, id).error().text(), damaged);
  EXPECT_EQ(d.column_of(id, "hlc"), hlc);
  // A transaction left open by one of the three failures would take in whatever is written next on
  // this connection.
  EXPECT_FALSE(d.c().in_transaction());
}

}  // namespace
}  // namespace cv::notes
