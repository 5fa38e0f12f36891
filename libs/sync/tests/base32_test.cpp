/*
 * Checks unpadded base32 against known pairs in both directions, then feeds the strict decoder
 * spellings that it has to refuse.
 */
#include <gtest/gtest.h>

#include "cv/sync/base32.hpp"

namespace cv::sync {
namespace {

TEST(Base32, RfcVectorsBothWays) {
  const std::pair<std::string_view, std::string_view> vectors[] = {
      {"", ""},
      {"f", "MY"},
      {"fo", "MZXQ"},
      {"foo", "MZXW6"},
      {"foob", "MZXW6YQ"},
      {"fooba", "MZXW6YTB"},
      {"foobar", "MZXW6YTBOI"},
  };
  for (const auto& [plain, text] : vectors) {
    EXPECT_EQ(base32::encode(as_bytes(plain)), text) << plain;
    const auto back = base32::decode_strict(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(as_text(*back), plain);
  }
}

TEST(Base32, StrictDecodingRefusesEveryOtherSpelling) {
  // MZ leaves bits over: Z is 25, binary 11001, whose last two bits lie past the single byte and
  // must be zero, as they are in MY. Three characters fit nothing, as one byte takes two and two
  // bytes take four.
  const std::pair<const char*, std::string_view> refused[] = {
      {"lower case", "mzxw6"},  {"a digit outside the alphabet", "MZXW1"},
      {"padding", "MY======"},  {"a length no byte string has", "MZX"},
      {"one character", "M"},   {"six characters", "MZXW6Y"},
      {"bits left over", "MZ"}, {"a space", "MZ XQ"},
  };
  for (const auto& [name, text] : refused) EXPECT_FALSE(base32::decode_strict(text)) << name;
}

}  // namespace
}  // namespace cv::sync
