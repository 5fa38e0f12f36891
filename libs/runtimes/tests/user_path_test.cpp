/*
 * Checks the planning of a new user PATH, its writing and its undoing, against a fake store and a
 * temporary home. Applying reads the stored value, plans the text, saves the old value as a
 * backup, writes the new one and announces it. The folders really added go into added.txt, and
 * undo works from that list: it takes those folders out of the value stored now instead of
 * restoring a backup. The tests therefore look at three things together: the stored value, the
 * files in the backup folder and the number of broadcasts.
 */
#include "cv/runtimes/user_path.hpp"

#include <gtest/gtest.h>

#include "cv/file_io.hpp"
#include "cv/platform/fake/user_path_store.hpp"
#include "fake_home.hpp"

namespace cv::runtimes {
namespace {

using platform::UserPathKind;
using platform::UserPathValue;
using platform::fake::FakeUserPathStore;
using Lines = std::vector<std::string>;

// The plan has two results: the text to store, and the folders that were missing, which are what a
// later undo may remove.
TEST(PlanUserPath, PutsTheMissingFoldersInFrontOnceEach) {
  struct Case {
    const char* name;
    std::string_view current;
    Lines folders;
    std::string expected;
    Lines chosen;
  };
  // Folders are compared without outer blanks and trailing slashes but written as given. With
  // "/a:/b" and the wishes "/b/" and "/c", the first is already there, so "/c" goes in front.
  // Empty entries at the ends are dropped when something is added; when nothing is, the text stays
  // byte for byte.
  const Case cases[] = {
      {"one present though written with a trailing slash", "/a:/b", {"/b/", "/c"}, "/c:/a:/b", {"/c"}},
      {"separators at the ends go", ":/a:", {"/c"}, "/c:/a", {"/c"}},
      {"an empty PATH", "", {"/c"}, "/c", {"/c"}},
      {"the same folder twice is added once, as first written", "", {"/x", "/x/"}, "/x", {"/x"}},
      {"present with blanks and a trailing slash",
       " /u/.cargo/bin/ :/usr/bin",
       {"/u/.cargo/bin"},
       " /u/.cargo/bin/ :/usr/bin",
       {}},
      {"nothing missing keeps every byte, blank entries too", "::/a: :", {"/a"}, "::/a: :", {}},
      {"a chosen folder keeps its text", "/a", {" /b/ "}, " /b/ :/a", {" /b/ "}},
      {"order asked for", "/z", {"/b", "/a"}, "/b:/a:/z", {"/b", "/a"}},
  };
  for (const auto& c : cases) {
    const auto plan = plan_user_path(c.current, c.folders);
    EXPECT_EQ(plan.text, c.expected) << c.name;
    EXPECT_EQ(plan.chosen, c.chosen) << c.name;
  }
}

// Each test starts from its own home folder and a store holding "/a", so backups and records can't
// leak from one test to the next.
class UserPathRepair : public ::testing::Test {
 protected:
  std::filesystem::path dir() const { return path_backup_dir(home.path); }
  std::string file(std::string_view name) const { return read_whole_file(dir() / name).value_or("<missing>"); }
  Lines backups() const {
    Lines out;
    std::error_code e;
    // With the error code, a folder that isn't there gives an empty loop instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(dir(), e))
      if (entry.path().filename().string().starts_with("path-before-")) out.push_back(entry.path().filename().string());
    // A directory is walked in no fixed order, so the names are sorted to be comparable.
    std::sort(out.begin(), out.end());
    return out;
  }

  testing::TempHome home;
  FakeUserPathStore store{UserPathValue{"/a", UserPathKind::Plain}};
};

TEST_F(UserPathRepair, TheBackupFolderIgnoresTheConfigVariable) {
  EXPECT_EQ(path_backup_dir("/h"), "/h/.config/corvantis/path");
}

TEST_F(UserPathRepair, NothingMissingWritesNothing) {
  // "/a/" is the "/a" already stored, so there is nothing to do. That is a success with an empty
  // optional, not an error, and not even the backup folder is created.
  EXPECT_EQ(apply_user_path(store, home.path, {"/a/"}, "7").value(), std::nullopt);
  EXPECT_TRUE(store.writes().empty());
  EXPECT_EQ(store.broadcasts(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir()));
}

TEST_F(UserPathRepair, AFolderAlreadyPresentIsNotRecordedAndSurvivesUndo) {
  // The last argument becomes part of the backup's name. "/a" is present already, so "/b" is the
  // one folder added.
  const auto backup = apply_user_path(store, home.path, {"/a", "/b"}, "7");
  ASSERT_TRUE(backup) << backup.error().debug();
  EXPECT_EQ(*backup, dir() / "path-before-7.txt");
  EXPECT_EQ(file("path-before-7.txt"), "/a");
  EXPECT_EQ(store.stored(), (UserPathValue{"/b:/a", UserPathKind::Plain})) << "the kind read is the kind written";
  // "/a" must stay out of this list: undo would otherwise remove a folder that was there before.
  EXPECT_EQ(file("added.txt"), "/b\n");
  EXPECT_EQ(store.broadcasts(), 1);

  // Undo is a change of its own, so it saves "/b:/a" before writing and broadcasts again. Deleting
  // the list afterwards is what makes the next undo answer false without a third write.
  EXPECT_EQ(undo_user_path(store, home.path, "8").value(), true);
  EXPECT_EQ(store.stored(), (UserPathValue{"/a", UserPathKind::Plain}));
  EXPECT_EQ(file("path-before-8.txt"), "/b:/a");
  EXPECT_FALSE(std::filesystem::exists(dir() / "added.txt"));
  EXPECT_EQ(store.broadcasts(), 2);
  EXPECT_EQ(undo_user_path(store, home.path, "9").value(), false) << "nothing recorded any more";
  EXPECT_EQ(store.writes().size(), 2u);
}

TEST_F(UserPathRepair, EntriesAddedMeanwhileSurviveUndoAndBlankEntriesGo) {
  ASSERT_TRUE(apply_user_path(store, home.path, {"/b"}, "1"));
  // "/b/" matches the "/b" of the first call, so this adds "/c" alone and the stored value becomes
  // "/c:/b:/a".
  ASSERT_TRUE(apply_user_path(store, home.path, {"/c", "/b/"}, "2"));
  EXPECT_EQ(file("added.txt"), "/b\n/c\n") << "each folder recorded once, in the order first recorded";
  // This stands for an edit made by another program. Undo removes "/c" and "/b" from this text,
  // drops the empty entries and leaves "/new:/a". The kind comes from the value just read, so it
  // stays Expandable.
  store.store(UserPathValue{"/new:/c::/b:/a:", UserPathKind::Expandable});
  EXPECT_EQ(undo_user_path(store, home.path, "3").value(), true);
  EXPECT_EQ(store.stored(), (UserPathValue{"/new:/a", UserPathKind::Expandable}));
}

TEST_F(UserPathRepair, TwoChangesInOneSecondKeepBothBackups) {
  ASSERT_TRUE(apply_user_path(store, home.path, {"/b"}, "5"));
  // The same stamp again must not overwrite the first backup, which holds the value from before
  // both changes. The name gets "-2", and the undo below gets "-3".
  const auto second = apply_user_path(store, home.path, {"/c"}, "5");
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, dir() / "path-before-5-2.txt");
  ASSERT_TRUE(undo_user_path(store, home.path, "5"));
  // In byte order '-' comes before '.', which is why the name without a suffix is last.
  EXPECT_EQ(backups(), (Lines{"path-before-5-2.txt", "path-before-5-3.txt", "path-before-5.txt"}));
  EXPECT_EQ(file("path-before-5.txt"), "/a");
  EXPECT_EQ(file("path-before-5-2.txt"), "/b:/a");
  EXPECT_EQ(file("path-before-5-3.txt"), "/c:/b:/a");
}

TEST_F(UserPathRepair, FailuresAnswerTheirTextAndLeaveWhatTheyMustSay) {
  // A failure set on the fake stays in force until it is reset with nullopt. Reading comes first,
  // so a failed read leaves no folder behind.
  store.fail_reads(5);
  EXPECT_EQ(apply_user_path(store, home.path, {"/b"}, "1").error().text(),
            "cannot read the user PATH: Input/output error (error 5)");
  EXPECT_FALSE(std::filesystem::exists(dir()));
  store.fail_reads(std::nullopt);

  store.fail_writes(13);
  EXPECT_EQ(apply_user_path(store, home.path, {"/b"}, "1").error().text(),
            "cannot write the user PATH: Permission denied (error 13)");
  // The backup is written before the store is touched. The list is absent after the failure, as no
  // folder was added that an undo could take out.
  EXPECT_EQ(file("path-before-1.txt"), "/a") << "the backup of this change is written";
  EXPECT_EQ(file("added.txt"), "<missing>");
  EXPECT_EQ(store.broadcasts(), 0);
  store.fail_writes(std::nullopt);

  const RuntimesError refused = apply_user_path(store, home.path, {"/with:colon"}, "2").error();
  EXPECT_EQ(refused.text(),
            "cannot write the user PATH: a folder holds a character the record cannot carry ('$', '\\', '\"', ':' or a "
            "line break) (error 22)")
      << "a folder holding the separator would be two entries";
  // Our own refusal has its word for the pages, and so have the system's failures above: their cause.
  EXPECT_EQ(refusal_of(refused), std::pair(Refusal::UnsafePathFolder, RefusalValues{{"file", "the user PATH"}}));
  // The refusal follows from the system's error number: 13 is a missing permission, 30 a read-only
  // file system, and 5 falls under the general failure.
  store.fail_writes(13);
  EXPECT_EQ(refusal_of(apply_user_path(store, home.path, {"/b"}, "1").error()),
            std::pair(Refusal::NoPermission, RefusalValues{}));
  store.fail_writes(30);
  EXPECT_EQ(refusal_of(apply_user_path(store, home.path, {"/b"}, "1").error()),
            std::pair(Refusal::ReadOnly, RefusalValues{}));
  // Writes are still set to fail with 30, but the read comes first, so its error is the one
  // answered.
  store.fail_reads(5);
  EXPECT_EQ(refusal_of(apply_user_path(store, home.path, {"/b"}, "1").error()),
            std::pair(Refusal::SystemFailed, RefusalValues{}));
  store.fail_reads(std::nullopt);
  store.fail_writes(std::nullopt);
  EXPECT_TRUE(store.writes().empty());
}

TEST_F(UserPathRepair, AnAddedListThatCannotBeReadIsEmpty) {
  // A folder with the name of the list makes reading it fail. That counts as an empty list, so
  // undo finds nothing to do.
  std::filesystem::create_directories(dir() / "added.txt");
  EXPECT_EQ(read_added_list(dir()), Lines{});
  EXPECT_EQ(undo_user_path(store, home.path, "1").value(), false);
  EXPECT_EQ(read_added_list(home / "nowhere"), Lines{});
  // Lines are trimmed of blanks and carriage returns, and lines left empty are skipped, so a list
  // saved with other line endings still works.
  testing::write_text(home / "list" / "added.txt", "  /a \r\n\r\n");
  EXPECT_EQ(read_added_list(home / "list"), Lines{"/a"});
}

}  // namespace
}  // namespace cv::runtimes
