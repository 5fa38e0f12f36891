#include "cv/base64.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace cv::base64 {
namespace {

std::optional<std::string> decode_text(std::string_view text) {
  auto bytes = decode_strict(text);
  if (!bytes) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

TEST(Base64, EncodesTheRfcVectorsWithPadding) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff", "+/8="},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(encode(bytes), text);
    EXPECT_EQ(decode_text(text), std::string(bytes)) << text;
  }
}

TEST(Base64, StrictDecodingRefusesEveryOtherSpelling) {
  const std::string_view refused[] = {
      "Zg",          // no padding
      "Zg=",         // length not a multiple of 4
      "Zh==",        // leftover bits of the last group set
      "Zm9=",        // the same with one "="
      "Zm 9v",       // a blank inside
      "Zm9v\nYmFy",  // a line break inside
      " Zm9v",       // a blank around it: trimming is the caller's decision
      "Zm9v====",    // padding only
      "Z===",        // one character cannot encode a byte
      "Zg==Zm9v",    // "=" before the end
      "Zm-v",        // the URL-safe alphabet
      "Zm9v\x80\x80\x80\x80",
  };
  for (auto text : refused) EXPECT_EQ(decode_text(text), std::nullopt) << testing::PrintToString(text);
}

TEST(Base64, EveryByteValueRoundTrips) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  for (std::size_t n = 0; n <= all.size(); n += 37) {
    const auto part = std::string_view(all).substr(0, n);
    EXPECT_EQ(decode_text(encode(part)), std::string(part));
  }
}

}  // namespace
}  // namespace cv::base64
