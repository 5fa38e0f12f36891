#include "cv/platform/linux/x11_targets.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cv::platform::linux {
namespace {

using Paths = std::vector<std::string>;

TEST(X11Targets, FileUrisArePercentEncodedAndDecoded) {
  struct Case {
    std::string path;
    std::string uri;
  };
  const Case cases[] = {
      {"/home/u/notes.txt", "file:///home/u/notes.txt"},
      {"/home/u/My Photos/caf\xC3\xA9.png", "file:///home/u/My%20Photos/caf%C3%A9.png"},
      {"/tmp/a#b?c%d", "file:///tmp/a%23b%3Fc%25d"},
      {"/tmp/new\nline", "file:///tmp/new%0Aline"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(file_uri(c.path), c.uri) << c.path;
    EXPECT_EQ(path_of_file_uri(c.uri), c.path) << c.uri;
  }
}

TEST(X11Targets, OnlyLocalFileUrisNamePaths) {
  struct Case {
    std::string uri;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"file://localhost/etc/hosts", "/etc/hosts"},
      {"file:///a%2fb", "/a/b"},
      {"file://other-host/etc/hosts", std::nullopt},
      {"https://example.invalid/x", std::nullopt},
      {"file:relative", std::nullopt},
      {"file:///bad%zzescape", std::nullopt},
      {"file:///cut%2", std::nullopt},
      {"file:///nul%00byte", std::nullopt},
      {std::string("file:///raw\0nul", 15), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(path_of_file_uri(c.uri), c.path) << c.uri;
}

TEST(X11Targets, ListsOfAFileManagerAndOfUris) {
  EXPECT_EQ(paths_of_copied_files("copy\nfile:///a%20b\nfile:///c"), (Paths{"/a b", "/c"}));
  EXPECT_EQ(paths_of_copied_files("cut\r\nfile:///a\r\n"), (Paths{"/a"}));
  EXPECT_EQ(paths_of_copied_files("file:///a\nfile:///b"), Paths{}) << "no action line";
  EXPECT_EQ(paths_of_copied_files("copy"), Paths{});
  EXPECT_EQ(paths_of_uri_list("# from a browser\r\nfile:///a\r\nhttps://x.invalid/\r\n\r\nfile:///b"),
            (Paths{"/a", "/b"}));
  const Paths paths{"/home/u/a b.txt", "/srv"};
  EXPECT_EQ(uri_list(paths), "file:///home/u/a%20b.txt\r\nfile:///srv\r\n");
  EXPECT_EQ(copied_files(paths), "copy\nfile:///home/u/a%20b.txt\nfile:///srv");
  EXPECT_EQ(paths_of_uri_list(uri_list(paths)), paths);
  EXPECT_EQ(paths_of_copied_files(copied_files(paths)), paths);
}

}  // namespace
}  // namespace cv::platform::linux
