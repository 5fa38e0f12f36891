/*
 * Runs the file helpers against real files, links and pipes in a temporary folder that each test
 * gets for itself. The writing and make_private calls answer an error code, so ASSERT_FALSE on
 * them means success, while read_whole_file answers an expected holding the bytes or the code.
 * mode_of then shows what permissions a call left behind.
 */
#include "cv/file_io.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <random>

namespace cv {
namespace {

class FileIo : public ::testing::Test {
 protected:
  FileIo() {
    std::random_device rd;
    // Two random numbers in the name keep runs that happen at the same time out of each other's
    // folder.
    dir = std::filesystem::temp_directory_path() / ("cv-file-io-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir);
  }
  ~FileIo() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

TEST_F(FileIo, AWrittenFileReadsBackByteForByteAndReplaceEmptiesTheOldOne) {
  // The length is given because the zero byte would otherwise end the string after "a".
  const std::string bytes("a\0b\r\n\xff", 6);
  // The longer text goes first, so that a replacement which did not empty the file would leave its
  // tail behind.
  ASSERT_FALSE(write_whole_file(dir / "f", "a much longer text than the next one"));
  ASSERT_FALSE(write_whole_file(dir / "f", bytes));
  EXPECT_EQ(read_whole_file(dir / "f").value(), bytes);
  ASSERT_FALSE(write_whole_file(dir / "empty", ""));
  EXPECT_EQ(read_whole_file(dir / "empty").value(), "");
}

TEST_F(FileIo, CreateNewNeverReplacesATakenName) {
  ASSERT_FALSE(write_whole_file(dir / "f", "first", WriteMode::CreateNew));
  // The refusal must also leave the old content alone, which the next line reads back.
  EXPECT_EQ(write_whole_file(dir / "f", "second", WriteMode::CreateNew), std::errc::file_exists);
  EXPECT_EQ(read_whole_file(dir / "f").value(), "first");
}

TEST_F(FileIo, WhatCannotBeReadAnswersItsErrorCode) {
  // Nobody writes to this pipe, so a plain blocking open for reading would hang the test instead
  // of failing it.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  // Eleven bytes against the limit of 10 below: one too many.
  ASSERT_FALSE(write_whole_file(dir / "big", std::string(11, 'x')));
  struct Case {
    const char* name;
    std::filesystem::path path;
    std::size_t limit;
    std::errc expected;
  };
  const Case cases[] = {
      {"a missing file", dir / "missing", kWholeFileLimit, std::errc::no_such_file_or_directory},
      {"a folder", dir, kWholeFileLimit, std::errc::is_a_directory},
      {"a named pipe, which must not block", dir / "pipe", kWholeFileLimit, std::errc::invalid_argument},
      {"a file over the limit", dir / "big", 10, std::errc::file_too_large},
  };
  for (const auto& c : cases) {
    const auto read = read_whole_file(c.path, c.limit);
    ASSERT_FALSE(read) << c.name;
    EXPECT_EQ(read.error(), c.expected) << c.name;
  }
  // Writing does not create the missing parent folder.
  EXPECT_EQ(write_whole_file(dir / "missing" / "f", "x"), std::errc::no_such_file_or_directory);
}

// Uses lstat, so a link is reported itself and not its target. The mask keeps the permission bits
// with setuid, setgid and sticky, and drops the file type.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST_F(FileIo, OwnFoldersAreMadeOrClosedToOthersButNeverThroughALink) {
  const auto elsewhere = dir / "elsewhere";
  ASSERT_EQ(::mkdir(elsewhere.c_str(), 0755), 0);
  // mkdir takes the umask off the mode it is given; chmod sets 0755 whatever the umask is.
  ASSERT_EQ(::chmod(elsewhere.c_str(), 0755), 0);
  std::filesystem::create_directory_symlink(elsewhere, dir / "link");
  ASSERT_FALSE(write_whole_file(dir / "file", "x"));
  ASSERT_EQ(::mkdir((dir / "open").c_str(), 0755), 0);
  ASSERT_EQ(::chmod((dir / "open").c_str(), 0755), 0);
  struct Case {
    const char* name;
    std::filesystem::path path;
    std::error_code expected;
  };
  // An empty error code stands for success. The folder open to others is a success too, but must
  // come out closed.
  const Case cases[] = {
      {"a missing folder and its parents", dir / "new" / "inner", {}},
      {"a folder of ours open to others", dir / "open", {}},
      {"a link to a folder", dir / "link", std::make_error_code(std::errc::too_many_symbolic_link_levels)},
      {"a file", dir / "file", std::make_error_code(std::errc::not_a_directory)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(make_private_dir(c.path), c.expected) << c.name;
    if (!c.expected) {
      EXPECT_EQ(mode_of(c.path), 0700u) << c.name;
    }
  }
  // The refused link must have had no effect on the folder behind it: same mode, nothing created
  // inside.
  EXPECT_EQ(mode_of(elsewhere), 0755u);
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
  EXPECT_EQ(
      private_dir_failure("the data folder", dir / "link", make_private_dir(dir / "link")),
      "cannot create the data folder " + (dir / "link").string() + ": a link is in its place, which is not followed");
}

TEST_F(FileIo, OwnFilesAreClosedToOthersButALinksTargetKeepsItsMode) {
  ASSERT_FALSE(write_whole_file(dir / "db", "x", WriteMode::CreateNew, 0644));
  // Again sets the mode free of the umask, so that 0600 below can only come from
  // make_private_file.
  ASSERT_EQ(::chmod((dir / "db").c_str(), 0644), 0);
  ASSERT_FALSE(write_whole_file(dir / "target", "x", WriteMode::CreateNew, 0644));
  ASSERT_EQ(::chmod((dir / "target").c_str(), 0644), 0);
  std::filesystem::create_symlink(dir / "target", dir / "link");
  EXPECT_FALSE(make_private_file(dir / "db"));
  EXPECT_EQ(mode_of(dir / "db"), 0600u);
  EXPECT_EQ(make_private_file(dir / "link"), std::errc::too_many_symbolic_link_levels);
  EXPECT_EQ(mode_of(dir / "target"), 0644u);
  // A file that does not exist is no error.
  EXPECT_FALSE(make_private_file(dir / "missing"));
}

}  // namespace
}  // namespace cv
