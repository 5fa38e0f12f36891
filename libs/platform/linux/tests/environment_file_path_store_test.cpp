/*
 * Checks a store that keeps PATH folders as one PATH line of an environment.d file, here below a
 * temporary home. A write puts the text in front of a fixed ending that appends the old PATH, and
 * a read takes that ending off again, so the tests go through the store on one side and look at or
 * plant the raw bytes on the other. A missing file and empty text stand for each other. Text or
 * content outside the form answers EINVAL and leaves the disk as it was.
 */
#include "cv/platform/linux/environment_file_path_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "cv/file_io.hpp"
#include "cv/testing/temp_dir.hpp"

namespace cv::platform::linux_desktop {
namespace {

// An empty second argument falls back to .config below the home folder; a given one is used as it
// is, and the home folder plays no part.
TEST(UserPathFile, LivesInTheConfigFoldersEnvironmentFolder) {
  EXPECT_EQ(user_path_file("/h", ""), "/h/.config/environment.d/60-corvantis-path.conf");
  EXPECT_EQ(user_path_file("/h", "/cfg"), "/cfg/environment.d/60-corvantis-path.conf");
}

class EnvironmentFile : public ::testing::Test {
 protected:
  std::string content() { return read_whole_file(store.file()).value(); }
  cv::testing::TempDir home;
  // Must stay below home, since members are built in the order of their declaration and this one
  // needs home's path.
  EnvironmentFilePathStore store{user_path_file(home.path(), "")};
};

TEST_F(EnvironmentFile, AMissingFileIsEmptyAndWhatIsWrittenReadsBack) {
  EXPECT_EQ(store.read().value(), (UserPathValue{"", UserPathKind::Expandable}));
  ASSERT_TRUE(store.write("/h/.cargo/bin:/my dir/bin", UserPathKind::Plain));
  // The ending adds a colon and the old PATH when PATH has a value and nothing when it is empty,
  // so no empty entry arises at the end.
  EXPECT_EQ(content(),
            "# Written by Corvantis (Runtimes): version manager folders in front of PATH for programs started after "
            "login.\nPATH=/h/.cargo/bin:/my dir/bin${PATH:+:$PATH}\n");
  // Written as Plain, read back as Expandable: the file has no place for the kind.
  EXPECT_EQ(store.read().value(), (UserPathValue{"/h/.cargo/bin:/my dir/bin", UserPathKind::Expandable}));
  EXPECT_FALSE(std::filesystem::exists(store.file().string() + ".corvantis-tmp"));
  EXPECT_EQ(store.display_name(), home.path().string() + "/.config/environment.d/60-corvantis-path.conf");
}

TEST_F(EnvironmentFile, WritingEmptyTextRemovesTheFile) {
  ASSERT_TRUE(store.write("/a", UserPathKind::Expandable));
  ASSERT_TRUE(store.write("", UserPathKind::Expandable));
  EXPECT_FALSE(std::filesystem::exists(store.file()));
  EXPECT_TRUE(store.write("", UserPathKind::Expandable)) << "nothing to remove";
}

TEST_F(EnvironmentFile, EntriesAShellWouldReadOtherwiseAreRefused) {
  struct Case {
    const char* name;
    std::string_view text;
  };
  // The line feed would start a second PATH line of its own, and a shell takes an empty entry as
  // the current folder.
  const Case cases[] = {
      {"a dollar", "/a/$HOME"},
      {"a backslash", "/a\\b"},
      {"a double quote", "/a\"b"},
      {"a line feed", "/a\nPATH=/evil"},
      {"an empty entry in front", ":/a"},
      {"an empty entry inside", "/a::/b"},
      {"an empty entry at the end", "/a:"},
  };
  for (const auto& c : cases) {
    const auto written = store.write(c.text, UserPathKind::Expandable);
    ASSERT_FALSE(written) << c.name;
    EXPECT_EQ(written.error(), EINVAL) << c.name;
    EXPECT_FALSE(std::filesystem::exists(store.file())) << c.name;
  }
}

TEST_F(EnvironmentFile, AFileNotInOurFormIsUnreadableAndLeftAlone) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"another variable", "EDITOR=vim\n"},
      {"a plain PATH", "PATH=/a:/b\n"},
      {"two PATH lines", "PATH=/a${PATH:+:$PATH}\nPATH=/b${PATH:+:$PATH}\n"},
      {"a variable in the entries", "PATH=$HOME/bin${PATH:+:$PATH}\n"},
      {"a CR LF line end", "PATH=/a${PATH:+:$PATH}\r\n"},
      {"blanks before the name", " PATH=/a${PATH:+:$PATH}\n"},
      {"an empty entry", "PATH=/a::/b${PATH:+:$PATH}\n"},
  };
  std::filesystem::create_directories(store.file().parent_path());
  for (const auto& c : cases) {
    // A true answer here is an error, so ASSERT_FALSE checks that the file was written.
    ASSERT_FALSE(write_whole_file(store.file(), c.text));
    const auto read = store.read();
    ASSERT_FALSE(read) << c.name;
    EXPECT_EQ(read.error(), EINVAL) << c.name;
    const auto written = store.write("/mine", UserPathKind::Expandable);
    ASSERT_FALSE(written) << c.name;
    EXPECT_EQ(written.error(), EINVAL) << c.name;
    // The refused write must leave the bytes alone, or it would wipe out what somebody else put
    // there.
    EXPECT_EQ(content(), c.text) << c.name;
  }
}

TEST_F(EnvironmentFile, CommentsBlankLinesAndAMissingLastLineEndAreOurForm) {
  std::filesystem::create_directories(store.file().parent_path());
  ASSERT_FALSE(write_whole_file(store.file(), "# note\n\nPATH=/a:/b${PATH:+:$PATH}"));
  EXPECT_EQ(store.read().value().text, "/a:/b");
  ASSERT_FALSE(write_whole_file(store.file(), "# only a comment\n"));
  EXPECT_EQ(store.read().value().text, "");
}

TEST_F(EnvironmentFile, AFileThatCannotBeReadAnswersTheSystemsCode) {
  // A folder in the file's place makes the read fail whatever rights the user has.
  std::filesystem::create_directories(store.file());
  const auto read = store.read();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), EISDIR);
}

}  // namespace
}  // namespace cv::platform::linux_desktop
