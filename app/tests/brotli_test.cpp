/*
 * Holds the decoder to all or nothing: a complete stream gives back its exact text, while input
 * that is cut short, followed by more bytes or no stream gives nullopt and no partial text.
 */
#include "config/brotli.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brotli_compress.hpp"

namespace cv::app {
namespace {

using test::brotli_compress;

// Many times the 4 KiB output step, and not a multiple of it.
std::string large_text() {
  std::string text;
  // The factor and the modulus scatter the numbers, so i = 2 gives 15838 % 10007 = 5831. The
  // largest product, about 158 million, fits an int.
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i * 7919 % 10007) + "\n";
  return text;
}

TEST(BrotliDecode, GivesBackWhatWasCompressedWholeOrNothing) {
  const std::string text = large_text();
  const std::string stream = brotli_compress(text);
  ASSERT_GT(text.size(), 10 * 4096u);
  struct Case {
    std::string name;
    std::string stream;
    std::optional<std::string> decoded;
  };
  const std::vector<Case> cases = {
      {"a large file", stream, text},
      {"an empty file", brotli_compress(""), ""},
      {"a stream cut short", stream.substr(0, stream.size() / 2), std::nullopt},
      {"a stream without its last byte", stream.substr(0, stream.size() - 1), std::nullopt},
      {"bytes after the end of the stream", stream + "x", std::nullopt},
      {"a second stream after the first", brotli_compress("a") + brotli_compress("b"), std::nullopt},
      {"no stream at all", "", std::nullopt},
      {"text that is no stream", "hello, world", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(brotli_decode(c.stream), c.decoded) << c.name;
}

}  // namespace
}  // namespace cv::app
