/*
 * Covers the step from the path of the clipboard owner's program to a short name: a table for the
 * path function alone, then the full query on a fake clipboard whose owner path can be missing,
 * malformed or too long.
 */
#include "cv/platform/clipboard_owner.hpp"

#include <gtest/gtest.h>

#include <string>

#include "cv/platform/fake/clipboard.hpp"

namespace cv::platform {
namespace {

TEST(ClipboardOwner, StemIsTheLastNameWithoutItsLastExtension) {
  struct Case {
    std::string path;
    std::optional<std::string> stem;
  };
  // A dot at the start of the name opens no extension, so ".profile" stays whole, while "..hidden"
  // is cut at its second dot and leaves ".".
  const Case cases[] = {
      {"/usr/bin/xclip", "xclip"},
      {"/opt/tools/archive.tar.gz", "archive.tar"},
      {"/home/user/.profile", ".profile"},
      {"/home/user/..hidden", "."},
      {"/usr/lib/firefox/firefox.real", "firefox"},
      {"/usr/bin/", "bin"},
      {"relative.bin", "relative"},
      {"/", std::nullopt},
      {"", std::nullopt},
      {"/usr/..", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(program_stem(c.path), c.stem) << c.path;
}

TEST(ClipboardOwner, OwnersPathIsDecodedAndBoundedAtTheQuerysRoom) {
  fake::FakeClipboard clipboard;
  EXPECT_EQ(clipboard_owner_app(clipboard), std::nullopt) << "no owner";

  clipboard.set_content({}, u"/usr/bin/gedit");
  EXPECT_EQ(clipboard_owner_app(clipboard), "gedit");

  clipboard.set_content({}, std::u16string{u'/', 0xd800, u'x', u'.', u'b', u'i', u'n'});
  EXPECT_EQ(clipboard_owner_app(clipboard), "\xEF\xBF\xBDx") << "a lone surrogate";

  // The slash, 1016 letters and "/a.out" make 1 + 1016 + 6 = 1023 units; the extra letter further
  // down makes 1024, which gives no name instead of a cut one.
  const std::u16string folder(1016, u'd');
  clipboard.set_content({}, u"/" + folder + u"/a.out");
  ASSERT_EQ(clipboard.owner_image_path()->size(), 1023u);
  EXPECT_EQ(clipboard_owner_app(clipboard), "a") << "1023 units fit";
  clipboard.set_content({}, u"/" + folder + u"d/a.out");
  EXPECT_EQ(clipboard_owner_app(clipboard), std::nullopt) << "1024 units do not";
}

}  // namespace
}  // namespace cv::platform
