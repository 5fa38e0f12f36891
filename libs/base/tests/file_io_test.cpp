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
    dir = std::filesystem::temp_directory_path() / ("cv-file-io-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir);
  }
  ~FileIo() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

TEST_F(FileIo, AWrittenFileReadsBackByteForByteAndReplaceEmptiesTheOldOne) {
  const std::string bytes("a\0b\r\n\xff", 6);
  ASSERT_FALSE(write_whole_file(dir / "f", "a much longer text than the next one"));
  ASSERT_FALSE(write_whole_file(dir / "f", bytes));
  EXPECT_EQ(read_whole_file(dir / "f").value(), bytes);
  ASSERT_FALSE(write_whole_file(dir / "empty", ""));
  EXPECT_EQ(read_whole_file(dir / "empty").value(), "");
}

TEST_F(FileIo, CreateNewNeverReplacesATakenName) {
  ASSERT_FALSE(write_whole_file(dir / "f", "first", WriteMode::CreateNew));
  EXPECT_EQ(write_whole_file(dir / "f", "second", WriteMode::CreateNew), std::errc::file_exists);
  EXPECT_EQ(read_whole_file(dir / "f").value(), "first");
}

TEST_F(FileIo, WhatCannotBeReadAnswersItsErrorCode) {
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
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
  EXPECT_EQ(write_whole_file(dir / "missing" / "f", "x"), std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace cv
