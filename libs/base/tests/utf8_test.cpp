/*
 * Checks the UTF-8 helpers on whole strings, on input arriving in pieces and on single code points
 * to encode. Two repairs of bad input are held apart: replace_invalid puts U+FFFD for each bad
 * byte, while decode_lossy puts one for a whole cut sequence. The stream decoder also holds back
 * an unfinished character until more bytes or finish settle it.
 */
#include "cv/utf8.hpp"

#include <gtest/gtest.h>

namespace cv::utf8 {
namespace {

TEST(Utf8, SequenceLengths) {
  struct Case {
    std::string_view bytes;
    int length;
  };
  // A positive length is a well-formed sequence, 0 means the bytes can never become one, and -1
  // means more bytes could still complete it.
  const Case cases[] = {
      {"a", 1},
      {"\xc3\xa9", 2},
      {"\xe2\x82\xac", 3},
      {"\xf0\x9f\x98\x80", 4},
      {"\xc0\xaf", 0},          // overlong "/"
      {"\xe0\x80\xaf", 0},      // overlong again
      {"\xed\xa0\x80", 0},      // a surrogate
      {"\xf4\x90\x80\x80", 0},  // beyond U+10FFFF
      {"\xff", 0},
      {"\x80", 0},
      {"\xc3\x28", 0},
      {"\xe2\x82", -1},  // the text ends inside
  };
  for (const auto& c : cases) EXPECT_EQ(sequence_length(c.bytes, 0), c.length) << testing::PrintToString(c.bytes);
  EXPECT_TRUE(is_valid("plain, café, 😀"));
  EXPECT_FALSE(is_valid("caf\xc3"));
  EXPECT_TRUE(is_valid(""));
}

TEST(Utf8, ReplacingInvalidBytes) {
  struct Case {
    const char* name;
    std::string_view bytes;
    std::string_view replaced;
  };
  // Literals are split after \xff and \xbd because a hex escape takes every hex digit that
  // follows, and the letter b is one.
  const Case cases[] = {
      // clang-format off
      {"valid text stays", "caf\xc3\xa9 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xf0\x9f\x98\x80"},
      {"a stray byte", "a\xff" "b", "a\xef\xbf\xbd" "b"},
      {"a cut sequence at the end, byte by byte", "x\xe2\x82", "x\xef\xbf\xbd\xef\xbf\xbd"},
      {"a surrogate", "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      // clang-format on
  };
  for (const auto& c : cases) EXPECT_EQ(replace_invalid(c.bytes), c.replaced) << c.name;
}

TEST(Utf8, LossyDecodingReplacesEachIllFormedPartOnce) {
  struct Case {
    const char* name;
    std::string_view bytes;
    std::string_view text;
  };
  // What counts as one part is the longest start of a valid character. E2 82 begins one, so it
  // becomes a single U+FFFD before A. After ED the byte A0 is not allowed, so ED, A0 and 80 are
  // replaced separately.
  const Case cases[] = {
      // clang-format off
      {"well-formed text is unchanged", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "café € 😀"},
      {"a stray continuation byte is one replacement", "a\x80" "b", "a\ufffdb"},
      {"a cut sequence before ASCII is one replacement", "\xe2\x82" "A", "\ufffdA"},
      {"an overlong lead is replaced byte by byte", "\xc0\xaf", "\ufffd\ufffd"},
      {"a surrogate is three replacements", "\xed\xa0\x80", "\ufffd\ufffd\ufffd"},
      {"beyond U+10FFFF is replaced", "\xf4\x90\x80\x80", "\ufffd\ufffd\ufffd\ufffd"},
      {"a sequence cut by a new lead keeps the new character", "\xe2\xc3\xa9", "\ufffdé"},
      {"the input ending inside a character is one replacement", "ok\xf0\x9f\x98", "ok\ufffd"},
      // clang-format on
  };
  for (const auto& c : cases) EXPECT_EQ(decode_lossy(c.bytes), c.text) << c.name;
}

TEST(Utf8, StreamDecoderJoinsACharacterSplitBetweenPieces) {
  // The euro sign is E2 82 AC, one byte per call: the first call gives only x, the second nothing,
  // and the third completes the sign before the exclamation mark.
  Decoder d;
  EXPECT_EQ(d.decode("x\xe2"), "x");
  EXPECT_EQ(d.decode("\x82"), "");
  EXPECT_EQ(d.decode("\xac!"), "€!");
  EXPECT_EQ(d.finish(), "");
  EXPECT_EQ(d.decode("\xf0\x9f"), "");
  // Two bytes of a four-byte character are pending here, and finish turns them into one
  // replacement. It also clears them, so the same decoder can start on new text.
  EXPECT_EQ(d.finish(), "\ufffd");
  EXPECT_EQ(d.decode("a"), "a");
}

}  // namespace
}  // namespace cv::utf8

namespace cv::utf8 {
namespace {

TEST(Utf8, AppendWritesEachLengthAtItsBoundaries) {
  // Each pair is the first and last code point of one encoded length, except that 0xFFFD stands
  // near the end of the three-byte range. The zero byte needs an explicit length, as a view made
  // from the bare literal would be empty.
  const std::pair<char32_t, std::string_view> cases[] = {
      // clang-format off
      {U'\0', std::string_view("\0", 1)}, {0x7F, "\x7f"},         {0x80, "\xc2\x80"},         {0x7FF, "\xdf\xbf"},
      {0x800, "\xe0\xa0\x80"},           {0xFFFD, "\xef\xbf\xbd"}, {0x10000, "\xf0\x90\x80\x80"}, {0x10FFFF, "\xf4\x8f\xbf\xbf"},
      // clang-format on
  };
  for (const auto& [code_point, bytes] : cases) {
    // Starting with x shows that append keeps what the string already holds.
    std::string out = "x";
    append(out, code_point);
    EXPECT_EQ(out, "x" + std::string(bytes)) << static_cast<std::uint32_t>(code_point);
  }
}

}  // namespace
}  // namespace cv::utf8
