/*
 * Runs the clipboard reader on a fake clipboard and pins down which of several formats wins, which
 * markers and sizes rule a content out, and how refused opens are retried. Blocks are raw bytes in
 * the layouts the reader has to parse, made by the small helpers at the top. The fixture's read()
 * hands over a sleeper that only records each pause, so the tests run without waiting and can
 * count the pauses afterwards.
 */
#include "cv/platform/clipboard_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cv/imaging/decode.hpp"
#include "cv/imaging/encode.hpp"
#include "cv/platform/dropfiles.hpp"
#include "cv/platform/fake/clipboard.hpp"
#include "cv/platform/utf16.hpp"

namespace cv::platform {
namespace {

using fake::FakeClipboard;

Bytes text_block(std::u16string_view units) { return utf16_bytes_nul(units); }
Bytes files_block(std::vector<std::u16string> names) { return make_dropfiles(names); }

const imaging::Image kRed{1, 1, {255, 0, 0, 255}};
// Must stay below kRed: objects at namespace scope in one file are initialised in the order of
// their definitions, and this one encodes the other.
const Bytes kRedPng = *imaging::encode_png(kRed);

// A 1x1 bitmap of 24 bits, its one pixel blue: BGR and a byte of padding.
Bytes blue_dib() {
  Bytes dib(40, 0);
  // Offsets in the 40-byte info header, whose numbers are little-endian: size at 0, width at 4,
  // height at 8, planes at 12, bits per pixel at 14. Each value is below 256, so its low byte is
  // enough; the fields left at 0 mean no compression and no palette count.
  dib[0] = 40, dib[4] = 1, dib[8] = 1, dib[12] = 1, dib[14] = 24;
  dib.insert(dib.end(), {255, 0, 0, 0});
  return dib;
}

// Puts the lowest byte first whatever the host's byte order: 1 becomes 1, 0, 0, 0.
Bytes little_endian(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 24)};
}

class ClipboardReader : public ::testing::Test {
 protected:
  ClipRead read() {
    return read_clipboard(clipboard, formats, [this](std::chrono::milliseconds pause) { sleeps.push_back(pause); });
  }

  FakeClipboard clipboard;
  // Initialised by a call on clipboard, so it has to be declared after it.
  ClipFormats formats = register_clipboard_formats(clipboard);
  std::vector<std::chrono::milliseconds> sleeps;
};

TEST_F(ClipboardReader, RegistersItsFourFormatsOnceEach) {
  EXPECT_NE(formats.png, 0u);
  EXPECT_EQ(register_clipboard_formats(clipboard), formats);
  FakeClipboard refusing;
  // A refused name leaves 0 in its own field and does not stop the registration of the others, as
  // exclude_monitor shows.
  refusing.refuse_registration("Clipboard Viewer Ignore");
  const ClipFormats partial = register_clipboard_formats(refusing);
  EXPECT_EQ(partial.viewer_ignore, 0u);
  EXPECT_NE(partial.exclude_monitor, 0u);
}

TEST_F(ClipboardReader, PrecedenceMarkersAndCaps) {
  struct Case {
    std::string name;
    FakeClipboard::Blocks blocks;
    ClipRead content;
  };
  const auto skipped = [](ClipSkip why) { return cv::unexpected(why); };
  const Bytes jpeg{0xff, 0xd8, 0xff, 0xe0, 1, 2, 3};
  const ClipContent hello = ClipText{"hello"};
  const ClipContent png = ClipImage{"image/png", kRedPng};
  const std::string full_text(ClipCaps::kTextUtf8, 'a');
  // An ASCII letter is one byte in UTF-8 and one two-byte unit in the block, so the same count
  // serves both limits. Swapping one letter for U+00E9, as a case below does, keeps the number of
  // units but adds one UTF-8 byte, so the block still fits while the decoded text is one byte too
  // long.
  const std::u16string full_units(ClipCaps::kTextUtf8, u'a');
  Bytes png_at_cap = kRedPng;
  // Zeros after the picture's own data bring the block to exactly the cap. The expected content
  // has the same zeros, so a registered PNG that was encoded anew would fail the case.
  png_at_cap.resize(ClipCaps::kPng, 0);
  Bytes png_over_cap = png_at_cap;
  png_over_cap.push_back(0);
  Bytes text_over_cap_early_end = text_block(u"hi");
  // The text would end after two letters, but the block is two bytes over its cap, and its length
  // alone must rule it out before the early end counts.
  text_over_cap_early_end.resize(ClipCaps::kTextBlock + 2, 0);
  // All zeros, so its first four bytes would read as "history not allowed"; the length must make
  // the reader ignore it.
  Bytes long_history_marker(ClipCaps::kMarker + 1, 0);
  // Taken together the cases give the order file list, text, PNG, JPEG, bitmap. A candidate that
  // is empty, blank or over its cap gives way to the next one present, and its skip reason is the
  // result only where nothing else can be read. The exclusion markers win over a readable text.
  const Case cases[] = {
      {"a file list beats a text and a picture",
       {{kFileListFormat, files_block({u"/home/u/notes.txt", u"/home/u/photos"})},
        {kUnicodeTextFormat, text_block(u"hello")},
        {formats.png, kRedPng}},
       ClipFiles{{"/home/u/notes.txt", "/home/u/photos"}}},
      {"a text beats a picture", {{kUnicodeTextFormat, text_block(u"hello")}, {formats.png, kRedPng}}, hello},
      {"a registered PNG beats a bitmap", {{formats.png, kRedPng}, {kDibFormat, blue_dib()}}, png},
      {"a file list without names gives way to the text",
       {{kFileListFormat, files_block({})}, {kUnicodeTextFormat, text_block(u"hello")}},
       hello},
      {"a text is kept untrimmed", {{kUnicodeTextFormat, text_block(u"  hi\n")}}, ClipText{"  hi\n"}},
      {"a text ends at its first 0 unit", {{kUnicodeTextFormat, Bytes{'a', 0, 0, 0, 'b', 0}}}, ClipText{"a"}},
      {"an odd last byte is dropped", {{kUnicodeTextFormat, Bytes{'a', 0, 'b'}}}, ClipText{"a"}},
      {"a lone surrogate reads as U+FFFD",
       {{kUnicodeTextFormat, text_block(std::u16string{u'x', 0xdc00})}},
       ClipText{"x\xEF\xBF\xBD"}},
      {"white space only is no text, so the picture is read",
       {{kUnicodeTextFormat, text_block(u" \t\r\n\u00a0\u3000")}, {formats.png, kRedPng}},
       png},
      {"white space only and nothing else is nothing",
       {{kUnicodeTextFormat, text_block(u"\u2028 ")}},
       skipped(ClipSkip::Empty)},
      {"an empty clipboard is nothing", {}, skipped(ClipSkip::Empty)},
      {"a text of 1048576 ASCII bytes is read", {{kUnicodeTextFormat, text_block(full_units)}}, ClipText{full_text}},
      {"one ASCII byte more is over the block's cap",
       {{kUnicodeTextFormat, text_block(full_units + u"a")}},
       skipped(ClipSkip::TooLarge)},
      {"a block over its cap is no text, whatever it holds",
       {{kUnicodeTextFormat, text_over_cap_early_end}, {formats.png, kRedPng}},
       png},
      {"a text within the block's cap but of 1048577 UTF-8 bytes is no text",
       {{kUnicodeTextFormat, text_block(full_units.substr(1) + u"\u00e9")}},
       skipped(ClipSkip::TooLarge)},
      {"a registered PNG of exactly its cap is read unchanged",
       {{formats.png, png_at_cap}},
       ClipImage{"image/png", png_at_cap}},
      {"a registered PNG one byte over its cap gives way to the bitmap",
       {{formats.png, png_over_cap}, {kDibFormat, blue_dib()}},
       ClipImage{"image/png", *imaging::encode_png({1, 1, {0, 0, 255, 255}})}},
      {"a registered PNG over its cap alone is too large", {{formats.png, png_over_cap}}, skipped(ClipSkip::TooLarge)},
      {"a bitmap that cannot be made a picture is nothing", {{kDibFormat, Bytes(39, 0)}}, skipped(ClipSkip::BadImage)},
      {"a bitmap that does not decode is nothing", {{kDibFormat, Bytes(60, 0)}}, skipped(ClipSkip::BadImage)},
      {"a JPEG alone is kept as it came", {{formats.jpeg, jpeg}}, ClipImage{"image/jpeg", jpeg}},
      {"a PNG beats a JPEG", {{formats.jpeg, jpeg}, {formats.png, kRedPng}}, png},
      {"a JPEG beats a bitmap", {{formats.jpeg, jpeg}, {kDibFormat, blue_dib()}}, ClipImage{"image/jpeg", jpeg}},
      {"a GIF, WebP or TIFF is made into a PNG", {{formats.tiff, kRedPng}}, png},
      {"a WebP that does not decode is a bad picture", {{formats.webp, Bytes{1, 2, 3}}}, skipped(ClipSkip::BadImage)},
      {"the monitor exclusion with any data hides everything",
       {{formats.exclude_monitor, Bytes{1}}, {kUnicodeTextFormat, text_block(u"hello")}},
       skipped(ClipSkip::Marked)},
      {"the viewer's ignore marker hides everything",
       {{formats.viewer_ignore, {}}, {kUnicodeTextFormat, text_block(u"hello")}},
       skipped(ClipSkip::Marked)},
      {"history allowed as 0 hides everything",
       {{formats.can_include_history, little_endian(0)}, {kUnicodeTextFormat, text_block(u"hello")}},
       skipped(ClipSkip::Marked)},
      {"history allowed as 1 is read",
       {{formats.can_include_history, little_endian(1)}, {kUnicodeTextFormat, text_block(u"hello")}},
       hello},
      {"a history marker of three bytes is no marker",
       {{formats.can_include_history, Bytes{0, 0, 0}}, {kUnicodeTextFormat, text_block(u"hello")}},
       hello},
      {"a history marker over 64 bytes is no marker",
       {{formats.can_include_history, long_history_marker}, {kUnicodeTextFormat, text_block(u"hello")}},
       hello},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same clipboard serves all cases, because the format ids used as keys in their blocks
    // were registered with it.
    clipboard.set_content(c.blocks);
    const auto content = read();
    EXPECT_TRUE(content == c.content) << (content ? "read a content" : name(content.error()));
  }
  // No open was refused in the whole table, so no pause may have been asked for.
  EXPECT_TRUE(sleeps.empty());
}

// Where an open keeps no one out, the markers checked and the text read may be two owners'.
TEST_F(ClipboardReader, ACopyThatLandsDuringTheReadIsReadAgainWithItsOwnMarkers) {
  clipboard.set_content({{kUnicodeTextFormat, text_block(u"plain")}});
  // The first copy carries no marker and the second does. A reader that checked the first and then
  // took the text of the second would return a text whose owner had excluded it.
  clipboard.copy_during_next_read({{formats.exclude_monitor, Bytes{1}}, {kUnicodeTextFormat, text_block(u"hunter2")}});
  EXPECT_TRUE(read() == cv::unexpected(ClipSkip::Marked));

  // The reverse mix: the text is gone by the time the picture lands, and the result has to be the
  // picture alone.
  clipboard.set_content({{kUnicodeTextFormat, text_block(u"first")}});
  clipboard.copy_during_next_read({{formats.png, kRedPng}});
  EXPECT_TRUE(read() == ClipRead(ClipImage{"image/png", kRedPng})) << "the newer copy, whole";
}

TEST_F(ClipboardReader, TenFailedOpensGiveNothingAfterAPauseEach) {
  clipboard.set_content({{kUnicodeTextFormat, text_block(u"hello")}});
  clipboard.refuse_opens(10);
  EXPECT_TRUE(read() == cv::unexpected(ClipSkip::Held));
  EXPECT_EQ(clipboard.open_attempts(), 10);
  // The pause follows the tenth failure too, although no attempt comes after it: ten refusals, ten
  // pauses.
  EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>(10, kReadOpenPause));

  // The fixture's vector still holds the ten pauses from above, which would spoil the count of
  // nine below.
  sleeps.clear();
  clipboard.refuse_opens(9);
  const auto content = read();
  ASSERT_TRUE(content.has_value()) << "the tenth attempt opens";
  EXPECT_TRUE(*content == ClipContent(ClipText{"hello"}));
  EXPECT_EQ(sleeps.size(), 9u);
}

}  // namespace
}  // namespace cv::platform
