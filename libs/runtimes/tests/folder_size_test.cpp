#include "folder_size.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace cv::runtimes {
namespace {

namespace fs = std::filesystem;

// A temporary folder whose tree may hold a folder closed to its owner, opened again to be removed.
struct TreeDir {
  TreeDir() {
    std::string tmpl = (fs::temp_directory_path() / "cv-folder-size-XXXXXX").string();
    path = ::mkdtemp(tmpl.data()) ? fs::path(tmpl) : fs::path();
  }
  ~TreeDir() {
    std::error_code ec;
    fs::permissions(path / "tree" / "closed", fs::perms::owner_all, ec);
    fs::remove_all(path, ec);
  }
  fs::path path;
};

void write_file(const fs::path& p, std::size_t bytes) { std::ofstream(p, std::ios::binary) << std::string(bytes, 'x'); }

TEST(FolderSize, CountsFilesAndLinksButNeverFollowsALink) {
  TreeDir tmp;
  ASSERT_FALSE(tmp.path.empty());
  const fs::path big = tmp.path / "big";
  fs::create_directories(big / "inner");
  write_file(big / "blob", 1 << 20);
  write_file(big / "inner" / "blob", 1 << 20);

  const fs::path tree = tmp.path / "tree";
  fs::create_directories(tree / "a" / "b");
  write_file(tree / "top", 10);
  write_file(tree / "a" / "mid", 200);
  write_file(tree / "a" / "b" / "deep", 3000);
  write_file(tree / "empty", 0);
  fs::create_directory_symlink(big, tree / "a" / "to-big");
  fs::create_symlink(big / "blob", tree / "to-blob");
  fs::create_symlink(tmp.path / "nowhere", tree / "dangling");
  const std::uint64_t links = big.native().size() + (big / "blob").native().size() +
                              (tmp.path / "nowhere").native().size();

  EXPECT_EQ(folder_size(tree), 10 + 200 + 3000 + links);
  EXPECT_EQ(folder_size(tree / "a" / "b"), 3000u);
  // The folder asked about may be a link itself; its contents count.
  EXPECT_EQ(folder_size(tree / "a" / "to-big"), 2u << 20);
}

TEST(FolderSize, WhatCannotBeReadIsSkipped) {
  TreeDir tmp;
  ASSERT_FALSE(tmp.path.empty());
  const fs::path tree = tmp.path / "tree";
  fs::create_directories(tree / "closed");
  write_file(tree / "open", 7);
  write_file(tree / "closed" / "hidden", 100);
  fs::permissions(tree / "closed", fs::perms::none);
  const bool root = ::geteuid() == 0;  // root lists any folder
  EXPECT_EQ(folder_size(tree), root ? 107u : 7u);
  EXPECT_EQ(folder_size(tmp.path / "missing"), 0u);
  EXPECT_EQ(folder_size(tree / "open"), 0u);
}

TEST(FolderSize, ManyFoldersAreSizedInTheirOrder) {
  TreeDir tmp;
  ASSERT_FALSE(tmp.path.empty());
  // More folders than walkers, each of its own size, and some that give 0.
  std::vector<fs::path> folders;
  std::vector<std::uint64_t> expected;
  for (std::size_t i = 0; i < 12; ++i) {
    const fs::path folder = tmp.path / ("v" + std::to_string(i));
    fs::create_directories(folder / "lib");
    write_file(folder / "lib" / "blob", 100 * i + 1);
    folders.push_back(folder);
    expected.push_back(100 * i + 1);
  }
  folders.insert(folders.begin() + 3, tmp.path / "missing");
  expected.insert(expected.begin() + 3, 0);
  write_file(tmp.path / "file", 5);
  folders.push_back(tmp.path / "file");
  expected.push_back(0);
  EXPECT_EQ(folder_sizes(folders), expected);
  EXPECT_EQ(folder_sizes({}), std::vector<std::uint64_t>{});
  EXPECT_EQ(folder_sizes({folders[1]}), std::vector<std::uint64_t>{101});
}

}  // namespace
}  // namespace cv::runtimes
