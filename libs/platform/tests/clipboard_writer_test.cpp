/*
 * Drives the writers for text, files and pictures, and the PNG reader beside them, on a fake
 * clipboard. One table makes a single step fail at a time and expects the exact message and a
 * released lock; the tests after it compare the blocks that a successful write leaves behind.
 * Pauses between attempts to open go to a recorder and are not slept. Real files, a folder and a
 * link are set up for each test, because file paths are resolved on the file system before they
 * are placed.
 */
#include "cv/platform/clipboard_writer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cv/imaging/decode.hpp"
#include "cv/imaging/encode.hpp"
#include "cv/platform/dropfiles.hpp"
#include "cv/platform/fake/clipboard.hpp"
#include "cv/platform/utf16.hpp"
#include "cv/testing/temp_dir.hpp"
#include "cv/testing/wait.hpp"

namespace cv::platform {
namespace {

namespace fs = std::filesystem;
using fake::FakeClipboard;

// Opaque red beside half-clear blue: a round trip that swapped red and blue or lost the alpha
// would not compare equal.
const imaging::Image kTwoPixels{2, 1, {255, 0, 0, 255, 0, 0, 255, 128}};
const Bytes kTwoPixelsPng = *imaging::encode_png(kTwoPixels);

class ClipboardWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "Photos");
    std::ofstream(dir / "notes.txt") << "x";
    fs::create_symlink(dir / "notes.txt", dir / "link-to-notes");
  }
  Sleeper recorder() {
    return [this](std::chrono::milliseconds pause) { sleeps.push_back(pause); };
  }
  // Registering a name again gives the id it already has, so this is also the key under which the
  // writer's block is found.
  ClipFormat png_format() { return clipboard.register_format("PNG"); }

  FakeClipboard clipboard;
  std::vector<std::chrono::milliseconds> sleeps;
  cv::testing::TempDir temp;
  // Initialised from temp, which therefore has to be declared above it.
  const fs::path& dir = temp.path();
};

TEST_F(ClipboardWriter, EachFailureIsAnsweredWithItsText) {
  struct Case {
    std::string name;
    std::function<void(FakeClipboard&)> fault;
    // Takes the clipboard as a parameter because every case runs on one of its own; the fault is
    // set on that same clipboard just before the write.
    std::function<cv::expected<void, std::string>(FakeClipboard&, const Sleeper&)> write;
    std::string text;
  };
  const auto text = [](FakeClipboard& c, const Sleeper& s) { return write_clipboard_text(c, "hello", s); };
  const std::vector<std::string> existing{(dir / "notes.txt").string()};
  const auto files = [&](FakeClipboard& c, const Sleeper& s) { return write_clipboard_files(c, existing, s); };
  const auto picture = [](FakeClipboard& c, const Sleeper& s) { return write_clipboard_image(c, kTwoPixelsPng, s); };
  // Six refusals use up all the attempts a write makes; with five, the sixth would open and the
  // case would not fail.
  const auto held = [](FakeClipboard& c) { c.refuse_opens(6); };
  const auto empty_fails = [](FakeClipboard& c) { c.fail_empty(SystemError{5, "Access is denied."}); };
  const auto set_fails = [](FakeClipboard& c) {
    c.fail_set_block(SystemError{1418, "Thread does not have a clipboard open."});
  };
  const std::string not_accessible = "The native clipboard is not accessible due to being held by another party.";
  const Case cases[] = {
      {"text: held by another program", held, text, not_accessible},
      {"files: held by another program", held, files, not_accessible},
      {"picture: held by another program", held, picture, not_accessible},
      {"text: the block cannot be placed", set_fails, text, "Could not place the specified text to the clipboard"},
      {"files: none of the paths resolves", [](FakeClipboard&) {},
       [&](FakeClipboard& c, const Sleeper& s) {
         // It takes a list in which no path exists to get this error. Where at least one resolves,
         // the missing ones are left out and the write succeeds.
         const std::vector<std::string> gone{(dir / "gone.txt").string(), (dir / "gone-too").string()};
         return write_clipboard_files(c, gone, s);
       },
       "The image or the text that was about the be transferred to/from the clipboard could not be converted to "
       "the appropriate format."},
      {"files: emptying fails", empty_fails, files, "Failed to empty the clipboard. Got error code: 5"},
      {"files: placing fails", set_fails, files,
       "SetClipboardData failed with error: Thread does not have a clipboard open."},
      {"picture: emptying fails", empty_fails, picture, "Failed to empty the clipboard. Got error code: 5"},
      {"picture: placing fails", set_fails, picture,
       "SetClipboardData failed with error: Thread does not have a clipboard open."},
      {"picture: PNG cannot be registered", [](FakeClipboard& c) { c.refuse_registration("PNG"); }, picture,
       "Cannot register PNG clipboard format."},
      {"picture: bytes that are no picture", [](FakeClipboard&) {},
       [](FakeClipboard& c, const Sleeper& s) {
         return write_clipboard_image(c, Bytes{'h', 'i'}, s);
       },
       "cannot decode image: the data is not a picture in a known format"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new clipboard for each case keeps one fault from reaching the next.
    FakeClipboard fresh;
    c.fault(fresh);
    const auto written = c.write(fresh, recorder());
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), c.text);
    // A successful try_lock takes the lock, so it is given back on the next line, before the
    // clipboard goes out of scope.
    EXPECT_TRUE(fresh.clipboard_lock().try_lock()) << "the lock is released on every path";
    fresh.clipboard_lock().unlock();
  }
  // Six attempts with a pause after each of the first five.
  FakeClipboard held_six;
  held_six.refuse_opens(6);
  // The table's cases of a held clipboard recorded their pauses in the same vector.
  sleeps.clear();
  EXPECT_FALSE(write_clipboard_text(held_six, "x", recorder()).has_value());
  EXPECT_EQ(held_six.open_attempts(), 6);
  EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>(5, kWriteOpenPause));
  FakeClipboard held_five;
  // Together with the six refusals above this fixes the limit from both sides: six failures end
  // the write, five do not.
  held_five.refuse_opens(5);
  EXPECT_TRUE(write_clipboard_text(held_five, "x", recorder()).has_value()) << "the sixth attempt opens";
}

TEST_F(ClipboardWriter, TextReplacesWhatWasThere) {
  clipboard.set_content({{kFileListFormat, make_dropfiles(std::vector<std::u16string>{u"/x"})}});
  ASSERT_TRUE(write_clipboard_text(clipboard, "h\xC3\xA9", recorder()).has_value());
  // The two UTF-8 bytes C3 A9 become the single unit 00E9, stored low byte first, and a two-byte 0
  // ends the text. The file list that was there must be gone, since the whole content is compared.
  EXPECT_EQ(clipboard.content(), (FakeClipboard::Blocks{{kUnicodeTextFormat, Bytes{'h', 0, 0xe9, 0, 0, 0}}}));
  ASSERT_TRUE(write_clipboard_text(clipboard, "", recorder()).has_value());
  // An empty text still places a block, which holds just the terminating unit, and so replaces the
  // earlier text.
  EXPECT_EQ(clipboard.content(), (FakeClipboard::Blocks{{kUnicodeTextFormat, Bytes{0, 0}}})) << "an empty text";
}

TEST_F(ClipboardWriter, FilesArePlacedAsTheFileSystemNamesThemAndGoneOnesLeftOut) {
  clipboard.set_content({{kUnicodeTextFormat, utf16_bytes_nul(u"old text")}});
  // Four paths go in and three names come out: the first loses its "Photos/..", the deleted one is
  // dropped, and the link is replaced by its target. So notes.txt is listed twice; order is kept
  // and duplicates are not merged.
  const std::vector<std::string> paths{(dir / "Photos" / ".." / "notes.txt").string(), (dir / "deleted").string(),
                                       (dir / "Photos").string(), (dir / "link-to-notes").string()};
  ASSERT_TRUE(write_clipboard_files(clipboard, paths, recorder()).has_value());
  const auto content = clipboard.content();
  ASSERT_EQ(content.size(), 2u) << "the file list and its text are left";
  // The temporary directory may itself be reached through a link, so the expected names start from
  // its resolved path, as the written ones do.
  const auto canonical_dir = fs::canonical(dir).string();
  const auto names = read_dropfiles(content.at(kFileListFormat));
  ASSERT_TRUE(names);
  std::vector<std::string> written;
  for (const auto& n : *names) written.push_back(utf16_to_utf8(n));
  EXPECT_EQ(written, (std::vector<std::string>{canonical_dir + "/notes.txt", canonical_dir + "/Photos",
                                               canonical_dir + "/notes.txt"}));
  EXPECT_EQ(content.at(kUnicodeTextFormat),
            utf16_bytes_nul(utf8_to_utf16(canonical_dir + "/notes.txt\n" + canonical_dir + "/Photos\n" + canonical_dir +
                                          "/notes.txt")))
      << "the paths, one a line, for programs that take only text";
}

TEST_F(ClipboardWriter, PicturesArePlacedAsPngAndReadBackAsPng) {
  auto read_png = [&] { return read_clipboard_image_png(clipboard, recorder()); };
  clipboard.set_content({{kUnicodeTextFormat, utf16_bytes_nul(u"text only")}});
  ASSERT_TRUE(read_png().has_value());
  // The outer result says whether the read worked, the inner one whether there was a picture, so a
  // clipboard without one is a success that holds nothing.
  EXPECT_EQ(*read_png(), std::nullopt) << "a text is no picture";

  ASSERT_TRUE(write_clipboard_image(clipboard, kTwoPixelsPng, recorder()).has_value());
  const auto content = clipboard.content();
  ASSERT_EQ(content.size(), 1u);
  // Compared as decoded pixels, so the bytes of the PNG may differ from those handed in.
  EXPECT_EQ(imaging::decode(content.at(png_format()), {}).value(), kTwoPixels);
  const auto png = read_png();
  ASSERT_TRUE(png.has_value() && png->has_value());
  EXPECT_EQ(imaging::decode(**png, {}).value(), kTwoPixels);

  // A bitmap only: 1x1, 32 bits, blue and half clear.
  Bytes dib(40, 0);
  dib[0] = 40, dib[4] = 1, dib[8] = 1, dib[12] = 1, dib[14] = 32;
  // Stored as blue, green, red, alpha, and expected below as red, green, blue, alpha: {255, 0, 0,
  // 128} turns into {0, 0, 255, 128}.
  dib.insert(dib.end(), {255, 0, 0, 128});
  clipboard.set_content({{kDibFormat, dib}});
  const auto from_dib = read_png();
  ASSERT_TRUE(from_dib.has_value() && from_dib->has_value());
  EXPECT_EQ(imaging::decode(**from_dib, {}).value(), (imaging::Image{1, 1, {0, 0, 255, 128}}));

  // Just the first four bytes of the PNG signature: the format is on offer but cannot be decoded.
  // Like a clipboard that stays held, this reads as no picture and not as an error.
  clipboard.set_content({{png_format(), Bytes{0x89, 'P', 'N', 'G'}}});
  EXPECT_EQ(*read_png(), std::nullopt) << "an unreadable picture";
  clipboard.refuse_opens(6);
  EXPECT_EQ(*read_png(), std::nullopt) << "held by another program";
}

TEST_F(ClipboardWriter, WritesWaitForTheClipboardLock) {
  // Taken before the thread starts, so the write is certain to find the lock held.
  std::unique_lock held(clipboard.clipboard_lock());
  std::atomic<bool> writing{false};
  std::atomic<bool> done{false};
  std::thread writer([&] {
    writing = true;
    EXPECT_TRUE(write_clipboard_text(clipboard, "later", recorder()).has_value());
    done = true;
  });
  // A thread waiting for a mutex shows no sign of it: the window opens as the write begins.
  EXPECT_TRUE(cv::testing::eventually([&] { return writing.load(); }));
  // Zero attempts to open shows that the writer takes the lock first and touches the clipboard
  // only afterwards.
  EXPECT_TRUE(cv::testing::holds_for(std::chrono::milliseconds(50), [&] {
    return !done && clipboard.open_attempts() == 0;
  })) << "the write went on within 50 ms after it began, while another held the lock";
  // Has to come before the join: the writer waits for this lock, and joining first would leave
  // both threads waiting for ever.
  held.unlock();
  writer.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(clipboard.content().at(kUnicodeTextFormat), utf16_bytes_nul(u"later"));
}

}  // namespace
}  // namespace cv::platform
