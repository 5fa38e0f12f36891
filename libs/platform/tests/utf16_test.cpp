/*
 * Checks the conversions between UTF-8, UTF-16 units and little-endian bytes. Malformed input
 * never fails a conversion: U+FFFD takes its place and the text around it survives.
 */
#include "cv/platform/utf16.hpp"

#include <gtest/gtest.h>

#include <string>

namespace cv::platform {
namespace {

TEST(Utf16, DecodesPairsAndReplacesEachLoneSurrogate) {
  struct Case {
    std::string name;
    std::u16string units;
    std::string text;
  };
  // The pair d83d de00 gives 0x10000 + (0x3d << 10) + 0x200 = 0x1F600. A high surrogate without
  // its low one uses up only itself, so the unit after it is still decoded.
  const Case cases[] = {
      {"plain text", u"abc", "abc"},
      {"a pair is one code point",
       {u'a', 0xd83d, 0xde00, u'b'},
       "a\xF0\x9F\x98\x80"
       "b"},
      {"a lone high surrogate, then a letter decoded on its own", {0xd83d, u'x'}, "\xEF\xBF\xBDx"},
      {"a lone low surrogate", {u'x', 0xde00}, "x\xEF\xBF\xBD"},
      {"a high surrogate at the end", {u'x', 0xd800}, "x\xEF\xBF\xBD"},
      {"two high surrogates, then a low: one replacement, one pair",
       {0xd83d, 0xd83d, 0xde00},
       "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {"two and three byte forms", u"\u00e9\u20ac", "\xC3\xA9\xE2\x82\xAC"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf16_to_utf8(c.units), c.text) << c.name;
}

TEST(Utf16, EncodesUtf8AndReplacesWhatIsMalformed) {
  struct Case {
    std::string name;
    std::string text;
    std::u16string units;
  };
  // ED may not be followed by A0, so each of the three bytes is replaced on its own. E2 82 is a
  // proper beginning that lacks its end, and gets one replacement for both.
  const Case cases[] = {
      {"plain text", "abc", u"abc"},
      {"beyond the basic plane becomes a pair", "\xF0\x9F\x98\x80", {0xd83d, 0xde00}},
      {"a stray continuation byte",
       "a\x80"
       "b",
       {u'a', 0xfffd, u'b'}},
      {"an encoded surrogate", "\xED\xA0\x80", {0xfffd, 0xfffd, 0xfffd}},
      {"a sequence cut by the end", "a\xE2\x82", {u'a', 0xfffd}},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_to_utf16(c.text), c.units) << c.name;
}

TEST(Utf16, BytesAreLittleEndianWithAnOddLastByteDropped) {
  const std::vector<std::uint8_t> bytes{'a', 0, 0x3d, 0xd8, 7};
  // The bytes 3d d8 form the unit d83d, which stays although it is half a pair: this step does not
  // check surrogates.
  EXPECT_EQ(utf16_units(bytes), (std::u16string{u'a', 0xd83d}));
  EXPECT_EQ(utf16_bytes_nul(u"a\u20ac"), (std::vector<std::uint8_t>{'a', 0, 0xac, 0x20, 0, 0}));
  // Even empty text gets its two-byte terminator.
  EXPECT_EQ(utf16_bytes_nul(u""), (std::vector<std::uint8_t>{0, 0}));
}

}  // namespace
}  // namespace cv::platform
