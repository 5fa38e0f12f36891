/*
 * Checks the helpers that compare folders, edit a colon-separated search path and make a path fit
 * for display. The comparisons share one rule: letter case counts, a backslash is an ordinary
 * character, and trailing slashes make no difference.
 */
#include "cv/runtimes/paths.hpp"

#include <gtest/gtest.h>

namespace cv::runtimes {
namespace {

TEST(Paths, PathUnderComparesBytesWithSlashAsTheOnlySeparator) {
  struct Case {
    const char* name;
    const char* path;
    const char* folder;
    bool under;
  };
  // A common beginning is enough only if it ends at a slash, so .cargo2 is not under .cargo. The
  // root is the edge case, since it consists of nothing but a trailing slash.
  const Case cases[] = {
      {"a program below the folder", "/home/a/.cargo/bin/cargo", "/home/a/.cargo/", true},
      {"the folder itself", "/home/a/.cargo", "/home/a/.cargo", true},
      {"the folder with a trailing slash", "/home/a/.cargo", "/home/a/.cargo/", true},
      {"the folder with several trailing slashes", "/home/a/.cargo/bin", "/home/a/.cargo//", true},
      {"a sibling that shares the prefix", "/home/a/.cargo2", "/home/a/.cargo", false},
      {"other letter case", "/home/A/.Cargo/bin/cargo", "/home/a/.cargo", false},
      {"a backslash is no separator", "/home/a/.cargo\\bin", "/home/a/.cargo", false},
      {"a backslash folder is one name", "C:\\a\\b", "C:\\a", false},
      {"everything absolute lies under the root", "/usr/bin/node", "/", true},
      {"the parent is not under its child", "/home/a", "/home/a/.cargo", false},
      {"the folder written with a trailing slash lies in it", "/home/a/", "/home/a", true},
  };
  for (const auto& c : cases) EXPECT_EQ(path_under(c.path, c.folder), c.under) << c.name;
}

TEST(Paths, SameDirIgnoresTrailingSlashesOnly) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // A doubled slash inside the path is not folded, while "/" and "//" are the same folder.
  const Case cases[] = {
      {"/opt/tools/", "/opt/tools", true},   {"/opt/tools//", "/opt/tools", true}, {"/opt/Tools", "/opt/tools", false},
      {"/opt/tools\\", "/opt/tools", false}, {"/opt//tools", "/opt/tools", false}, {"/", "//", true},
  };
  for (const auto& c : cases) EXPECT_EQ(same_dir(c.a, c.b), c.same) << c.a << " = " << c.b;
  // normalize_path leaves even the trailing slash alone; normalize_dir removes all of them.
  EXPECT_EQ(normalize_path("/Home/a\\b/"), "/Home/a\\b/");
  EXPECT_EQ(normalize_dir("/Home/a\\b//"), "/Home/a\\b");
}

TEST(Paths, PathKeyAndRemovePathDirsReadColonSeparatedEntries) {
  EXPECT_EQ(path_key("  /opt/b/ "), "/opt/b");
  EXPECT_EQ(path_key("/Opt/B"), "/Opt/B");
  struct Case {
    const char* name;
    const char* value;
    std::vector<std::string> folders;
    const char* kept;
  };
  // Trimming serves the comparison only, and kept entries are written back as they stood. "/a:
  // :/b/:/c" splits into four entries; the blank one and /b/ go, which leaves "/a:/c".
  const Case cases[] = {
      {"a folder written with a trailing slash", "/a:  :/b/:/c", {"/b"}, "/a:/c"},
      {"kept entries stay untrimmed", " /a :/b", {"/b/"}, " /a "},
      {"letter case matters", "/a:/B", {"/b"}, "/a:/B"},
      {"blank entries go even without folders", "/a::/b:", {}, "/a:/b"},
      {"every entry of a folder goes", "/b:/a:/b", {"/b"}, "/a"},
      {"nothing left", "/b", {"/b"}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(remove_path_dirs(c.value, c.folders), c.kept) << c.name;
}

TEST(Paths, DisplayPathReplacesBytesThatAreNotUtf8) {
  // The pair c3 a9 is valid and stays; the lone e9 becomes the three bytes of U+FFFD.
  EXPECT_EQ(display_path("/home/\xc3\xa9t\xe9"), "/home/\xc3\xa9t\xef\xbf\xbd");
}

}  // namespace
}  // namespace cv::runtimes
