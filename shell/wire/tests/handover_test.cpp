/*
 * Checks the handover frame from both sides: encoded text against bytes built by hand, and
 * decoding against a table of broken frames. The local frame() puts the right length before any
 * body, so a case can spoil the body alone, or cut or extend a correct frame.
 */
#include "cv/shell/wire/handover.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cv::shell::wire {
namespace {

std::string frame(std::string_view body) {
  const auto n = static_cast<std::uint32_t>(body.size());
  return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                     static_cast<char>(n)} +
         std::string(body);
}

TEST(HandoverMessage, EncodedArgumentsAndFolderComeBack) {
  const Handover h{{"corvantis", "toggle", "clip", "ü", ""}, "/home/u/my work"};
  const std::string encoded = encode_handover(h);
  EXPECT_EQ(encoded, frame(R"({"args":["corvantis","toggle","clip","ü",""],"cwd":"/home/u/my work"})"));
  EXPECT_EQ(decode_handover_frame(encoded), h);
}

TEST(HandoverMessage, ArgumentsThatAreNotUtf8TravelWithReplacements) {
  // The byte 0xFF cannot occur in UTF-8, so encoding puts U+FFFD there, the bytes EF BF BD.
  auto decoded = decode_handover_frame(encode_handover(Handover{{"a\xff"}, "/"}));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->args, std::vector<std::string>{"a\xef\xbf\xbd"});
}

TEST(HandoverMessage, MalformedFramesAreRefused) {
  struct Case {
    std::string name;
    std::string bytes;
  };
  // The braces in std::string{0, 0} list bytes, so this is two zero bytes. The cut frame keeps its
  // header, which says 21, and 6 bytes of the body. The header 0, 1, 0, 1 says 65537, and that
  // many spaces follow, so there the lengths agree.
  const std::vector<Case> cases = {
      {"no header", ""},
      {"half a header", std::string{0, 0}},
      {"body shorter than announced", frame(R"({"args":[],"cwd":"/"})").substr(0, 10)},
      {"body longer than announced", frame(R"({"args":[],"cwd":"/"})") + " "},
      {"announced beyond the limit", std::string{0, 1, 0, 1} + std::string(65537, ' ')},
      {"not JSON", frame("toggle clip")},
      {"a list", frame("[1,2]")},
      {"the sequence form", frame(R"([["a"],"/"])")},
      {"args missing", frame(R"({"cwd":"/"})")},
      {"cwd missing", frame(R"({"args":[]})")},
      {"an argument that is a number", frame(R"({"args":["a",1],"cwd":"/"})")},
      {"cwd a list", frame(R"({"args":[],"cwd":["/"]})")},
      {"args twice", frame(R"({"args":[],"args":[],"cwd":"/"})")},
  };
  for (const auto& c : cases) EXPECT_FALSE(decode_handover_frame(c.bytes)) << c.name;
}

TEST(HandoverMessage, TheHeaderAnnouncesABigEndianLength) {
  // 1 * 256 + 2 is 258.
  EXPECT_EQ(handover_body_size({0, 0, 1, 2}), 258u);
  EXPECT_EQ(handover_body_size({1, 0, 0, 0}), 16777216u);
}

}  // namespace
}  // namespace cv::shell::wire
