/*
 * Checks folder measuring against real trees on disk: folder_size adds up one tree, folder_sizes
 * does many and keeps their order, and SizeMemo reuses a size until the folder's times show a
 * change. Each test builds its tree inside a TreeDir, which removes it at the end. Tests that
 * expect a remembered size must age their folders first, because a folder changed just now is
 * measured on every call.
 */
#include "folder_size.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

namespace cv::runtimes {
namespace {

namespace fs = std::filesystem;

// A temporary folder whose tree may hold a folder closed to its owner, opened again to be removed.
struct TreeDir {
  TreeDir() {
    std::string tmpl = (fs::temp_directory_path() / "cv-folder-size-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the string's own writable buffer. On failure
    // the path stays empty, which the tests assert against before they build anything.
    path = ::mkdtemp(tmpl.data()) ? fs::path(tmpl) : fs::path();
  }
  ~TreeDir() {
    std::error_code ec;
    // Without the owner's rights back, remove_all could not list the closed folder and would leave
    // the tree behind. In a tree without that folder the call fails into ec instead of throwing.
    fs::permissions(path / "tree" / "closed", fs::perms::owner_all, ec);
    fs::remove_all(path, ec);
  }
  fs::path path;
};

// The parent folder must exist, as ofstream makes none. Writing over an existing file truncates it
// in place and leaves its folder's time alone, which the SizeMemo tests depend on.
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
  // A symbolic link counts with the length of its target path, even when it dangles. The megabyte
  // blobs behind the links must not show up in the sum.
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
  // Closed only after the hidden file is written, since a folder without permissions takes no new
  // files from its owner.
  fs::permissions(tree / "closed", fs::perms::none);
  const bool root = ::geteuid() == 0;  // root lists any folder
  EXPECT_EQ(folder_size(tree), root ? 107u : 7u);
  EXPECT_EQ(folder_size(tmp.path / "missing"), 0u);
  // A path to a plain file gives 0, not the file's 7 bytes.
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
  // Both lists get their entry at index 3, so they stay paired and v3 with its 301 bytes moves to
  // index 4. If the missing folder were dropped instead of giving 0, the later sizes would shift.
  folders.insert(folders.begin() + 3, tmp.path / "missing");
  expected.insert(expected.begin() + 3, 0);
  write_file(tmp.path / "file", 5);
  folders.push_back(tmp.path / "file");
  expected.push_back(0);
  EXPECT_EQ(folder_sizes(folders), expected);
  EXPECT_EQ(folder_sizes({}), std::vector<std::uint64_t>{});
  // The insert at index 3 left v1 in place at index 1: 100 * 1 + 1 = 101.
  EXPECT_EQ(folder_sizes({folders[1]}), std::vector<std::uint64_t>{101});
}

// Folders as an install long ago leaves them: a folder changed in the last
// seconds is measured every time.
void age_folders(const fs::path& root) {
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
  // The iterator below does not yield root itself, so root gets its time here. Setting a folder's
  // time does not touch its parent's.
  fs::last_write_time(root, old);
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_directory() && !e.is_symlink()) fs::last_write_time(e.path(), old);
}

// A toolchain-like folder: bin, lib/rustlib/<target>/lib with files at every level.
fs::path toolchain(const fs::path& root) {
  const fs::path t = root / "stable";
  fs::create_directories(t / "bin");
  fs::create_directories(t / "lib" / "rustlib" / "x86_64" / "lib");
  write_file(t / "bin" / "rustc", 10);
  write_file(t / "lib" / "librustc.so", 100);
  write_file(t / "lib" / "rustlib" / "components", 1000);
  write_file(t / "lib" / "rustlib" / "x86_64" / "lib" / "libstd.rlib", 10000);
  // Has to come last: making a file or folder sets the time of the folder around it to now.
  age_folders(t);
  return t;
}

TEST(SizeMemo, MeasuresAgainOnlyWhenTheFolderOrOneTwoLevelsDownChanged) {
  // 10 + 100 + 1000 + 10000 from toolchain(). Each file fills its own decimal digit, so a wrong
  // sum shows which one was missed.
  constexpr std::uint64_t kStart = 11110;
  struct Case {
    const char* name;
    void (*change)(const fs::path& t);
    std::uint64_t expected;
  };
  const Case cases[] = {
      {"nothing changed", [](const fs::path&) {}, kStart},
      // Deeper than the stamp reaches and no folder changed: the measured size stands.
      {"a file deep down rewritten in place",
       [](const fs::path& t) { write_file(t / "lib" / "rustlib" / "x86_64" / "lib" / "libstd.rlib", 20000); }, kStart},
      {"a file added to the folder itself", [](const fs::path& t) { write_file(t / "README", 5); }, kStart + 5},
      {"a program added to bin", [](const fs::path& t) { write_file(t / "bin" / "cargo-clippy", 7); }, kStart + 7},
      {"a target added to lib/rustlib",
       [](const fs::path& t) {
         // Making wasm32 moves the time of rustlib, which lies two levels below t; the new file
         // itself lies deeper.
         fs::create_directories(t / "lib" / "rustlib" / "wasm32" / "lib");
         write_file(t / "lib" / "rustlib" / "wasm32" / "lib" / "libcore.rlib", 3);
       },
       kStart + 3},
      {"a file removed from lib", [](const fs::path& t) { fs::remove(t / "lib" / "librustc.so"); }, kStart - 100},
      {"the folder removed and made again",
       [](const fs::path& t) {
         fs::remove_all(t);
         fs::create_directories(t / "bin");
         write_file(t / "bin" / "rustc", 1);
       },
       1},
      {"the folder gone", [](const fs::path& t) { fs::remove_all(t); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TreeDir tmp;
    ASSERT_FALSE(tmp.path.empty());
    const fs::path t = toolchain(tmp.path);
    SizeMemo memo;
    // This first call fills the memo; without it the call after the change would have nothing to
    // reuse.
    ASSERT_EQ(memo.sizes({t}), std::vector<std::uint64_t>{kStart});
    c.change(t);
    // In the row that rewrites libstd.rlib from 10000 to 20000 bytes, this memo still answers
    // 11110, while a new one finds 21110.
    EXPECT_EQ(memo.sizes({t}), std::vector<std::uint64_t>{c.expected});
    // A new memo, as a new detection builds, measures everything.
    EXPECT_EQ(SizeMemo().sizes({t}), std::vector<std::uint64_t>{folder_size(t)});
  }
}

TEST(SizeMemo, AFolderChangedJustNowIsMeasuredEveryTime) {
  TreeDir tmp;
  ASSERT_FALSE(tmp.path.empty());
  const fs::path t = tmp.path / "fresh";
  fs::create_directories(t / "lib");
  write_file(t / "lib" / "blob", 4);
  SizeMemo memo;
  EXPECT_EQ(memo.sizes({t}), std::vector<std::uint64_t>{4});
  write_file(t / "lib" / "blob", 8);  // no folder's time moves
  EXPECT_EQ(memo.sizes({t}), std::vector<std::uint64_t>{8});
  // An empty stamp goes with a folder changed too recently to be remembered; the same tree gets a
  // stamp once aged.
  EXPECT_EQ(folder_stamp(t), "");
  age_folders(t);
  EXPECT_NE(folder_stamp(t), "");
}

TEST(SizeMemo, KeepsOnlyTheFoldersLastAskedAbout) {
  TreeDir tmp;
  ASSERT_FALSE(tmp.path.empty());
  const fs::path a = tmp.path / "a", b = tmp.path / "b";
  fs::create_directories(a);
  fs::create_directories(b);
  write_file(a / "blob", 4);
  write_file(b / "blob", 6);
  // Reaches a and b through their parent. Left fresh, both would be measured on each call, and the
  // 9 below would not show that a was dropped.
  age_folders(tmp.path);
  SizeMemo memo;
  EXPECT_EQ(memo.sizes({a, b}), (std::vector<std::uint64_t>{4, 6}));
  EXPECT_EQ(memo.sizes({b}), std::vector<std::uint64_t>{6});
  // a was dropped: its in-place rewrite is measured, not remembered.
  write_file(a / "blob", 9);
  EXPECT_EQ(memo.sizes({a, b}), (std::vector<std::uint64_t>{9, 6}));
  std::vector<records::InstalledVersion> versions(2);
  // Versions and folders are paired by index, so the first gets b's 6 bytes and the second 0 for
  // the missing folder.
  memo.set(versions, {b, tmp.path / "missing"});
  EXPECT_EQ(versions[0].bytes, 6u);
  EXPECT_EQ(versions[1].bytes, 0u);
}

}  // namespace
}  // namespace cv::runtimes
