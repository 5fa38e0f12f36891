/*
 * Pins the pure conversions that X11 clipboard targets rest on: file paths to percent-encoded URIs
 * and back, the two list layouts that carry copied files, Latin-1 to UTF-8 and back, and the
 * choice of a text encoding from an answer's type. Most tests are tables checked row by row, with
 * the failing input printed where it is readable. Where both directions exist, they are run
 * against each other, so a change to a writer has to be matched in its reader.
 */
#include "cv/platform/linux/x11_targets.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cv::platform::linux_desktop {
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
  // Cut is read like copy, and both CRLF and a closing line break are accepted.
  EXPECT_EQ(paths_of_copied_files("cut\r\nfile:///a\r\n"), (Paths{"/a"}));
  EXPECT_EQ(paths_of_copied_files("file:///a\nfile:///b"), Paths{}) << "no action line";
  EXPECT_EQ(paths_of_copied_files("copy"), Paths{});
  // Comment lines, other schemes and blank lines are passed over without ending the list, so /b
  // after the blank line is still found.
  EXPECT_EQ(paths_of_uri_list("# from a browser\r\nfile:///a\r\nhttps://x.invalid/\r\n\r\nfile:///b"),
            (Paths{"/a", "/b"}));
  const Paths paths{"/home/u/a b.txt", "/srv"};
  EXPECT_EQ(uri_list(paths), "file:///home/u/a%20b.txt\r\nfile:///srv\r\n");
  // The two writers end lines differently: uri_list closes each entry with CRLF, while
  // copied_files puts a bare LF between entries and none after the last.
  EXPECT_EQ(copied_files(paths), "copy\nfile:///home/u/a%20b.txt\nfile:///srv");
  EXPECT_EQ(paths_of_uri_list(uri_list(paths)), paths);
  EXPECT_EQ(paths_of_copied_files(copied_files(paths)), paths);
}

TEST(X11Targets, Latin1TextConvertsBothWays) {
  struct Case {
    std::string latin1;
    std::string utf8;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xE9 \xA0\xFF", "caf\xC3\xA9 \xC2\xA0\xC3\xBF"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> bytes(c.latin1.begin(), c.latin1.end());
    EXPECT_EQ(latin1_to_utf8(bytes), c.utf8);
    EXPECT_EQ(utf8_to_latin1(c.utf8), c.latin1);
  }
  EXPECT_EQ(utf8_to_latin1("\xC4\x80"), std::nullopt) << "U+0100 is beyond Latin-1";
  EXPECT_EQ(utf8_to_latin1("\xF0\x9F\x98\x80"), std::nullopt);
  EXPECT_EQ(utf8_to_latin1("\xC3"), std::nullopt) << "a sequence cut off";
}

TEST(X11Targets, AnAnswersTypeNamesItsEncoding) {
  // 0xE9 at the end is not valid UTF-8, yet text/plain still answers Utf8: for these types the
  // name decides, not the bytes.
  const std::vector<std::uint8_t> plain{'a', 0xE9};
  // COMPOUND_TEXT is the type whose bytes matter here: an ESC (0x1B) or a CSI (0x9B) switches
  // character sets, so such text can't be read as Latin-1.
  const std::vector<std::uint8_t> escaped{0x1B, '$', '(', 'B'};
  const std::vector<std::uint8_t> csi{'a', 0x9B, '1', ']'};
  EXPECT_EQ(encoding_of("UTF8_STRING", plain), TextEncoding::Utf8);
  EXPECT_EQ(encoding_of("text/plain;charset=utf-8", plain), TextEncoding::Utf8);
  EXPECT_EQ(encoding_of("text/plain", plain), TextEncoding::Utf8);
  EXPECT_EQ(encoding_of("STRING", plain), TextEncoding::Latin1);
  EXPECT_EQ(encoding_of("COMPOUND_TEXT", plain), TextEncoding::Latin1);
  EXPECT_EQ(encoding_of("COMPOUND_TEXT", escaped), std::nullopt);
  EXPECT_EQ(encoding_of("COMPOUND_TEXT", csi), std::nullopt);
  EXPECT_EQ(encoding_of("TEXT", plain), std::nullopt) << "a type that names no encoding";
  EXPECT_EQ(encoding_of("", plain), std::nullopt);
}

}  // namespace
}  // namespace cv::platform::linux_desktop
