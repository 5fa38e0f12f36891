/*
 * Checks how the text of a page's message becomes a command name, the args as raw JSON text and
 * the bytes flag, and with which words a bad text is refused. Two tables hold the accepted and the
 * refused texts; the tests after them build messages too deep, too long, or just large. The
 * refusals are compared whole, position included, so a change in the JSON reader's wording shows
 * up here.
 */
#include "cv/shell/wire/page_message.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace cv::shell::wire {
namespace {

TEST(PageMessage, WellFormedMessagesKeepArgsAsTheirText) {
  struct Case {
    std::string name;
    std::string text;
    PageMessage expected;
  };
  const std::vector<Case> cases = {
      {"args kept byte for byte",
       R"({"cmd":"echo","args":{"b":1, "a":[true,null]}})",
       {"echo", R"({"b":1, "a":[true,null]})", false}},
      {"no args reads as an empty object", R"({"cmd":"app_info"})", {"app_info", "{}", false}},
      {"args of any kind", R"({"cmd":"x","args":"text"})", {"x", R"("text")", false}},
      {"raw bytes", R"({"cmd":"clip_paste","bytes":true})", {"clip_paste", "{}", true}},
      {"unknown members are skipped", R"({"extra":{"deep":[1]},"cmd":"x"})", {"x", "{}", false}},
      {"white space around", " \n{ \"cmd\" : \"x\" , \"args\" : [ 1 ] }\t", {"x", "[ 1 ]", false}},
      {"escaped name", R"({"cmd":"plugin:shell|re\u0061dy"})", {"plugin:shell|ready", "{}", false}},
  };
  for (const auto& c : cases) {
    auto decoded = decode_page_message(c.text);
    // Asserted rather than expected, since the next line reads the value; error() is evaluated
    // only when the decoding failed.
    ASSERT_TRUE(decoded) << c.name << ": " << decoded.error();
    EXPECT_EQ(*decoded, c.expected) << c.name;
  }
}

TEST(PageMessage, MalformedMessagesAreRefusedWithTheirReason) {
  struct Case {
    std::string name;
    std::string text;
    std::string reason;
  };
  // Texts that do not begin with an object are refused before the JSON reader runs, so their
  // reason has no position. In the others the column counts from 1: the text cut short is 17 bytes
  // long and ends at column 17, and the stray x after the object is the 13th byte.
  const std::vector<Case> cases = {
      {"empty text", "", "not a JSON object"},
      {"not JSON", "app_quit", "not a JSON object"},
      {"a string", R"("app_quit")", "not a JSON object"},
      {"the sequence form", R"(["app_quit"])", "not a JSON object"},
      {"cut short", R"({"cmd":"app_quit")", "EOF while parsing an object at line 1 column 17"},
      {"no cmd", R"({"args":{}})", "missing field `cmd` at line 1 column 11"},
      {"cmd a number", R"({"cmd":1})", "invalid type: integer `1`, expected a string at line 1 column 8"},
      {"cmd null", R"({"cmd":null})", "invalid type: null, expected a string at line 1 column 11"},
      {"bytes a string", R"({"cmd":"app_quit","bytes":"yes"})",
       "invalid type: string \"yes\", expected `true` at line 1 column 31"},
      {"bytes false", R"({"cmd":"app_quit","bytes":false})",
       "invalid value: boolean `false`, expected `true` at line 1 column 31"},
      {"bytes one", R"({"cmd":"app_quit","bytes":1})",
       "invalid type: integer `1`, expected `true` at line 1 column 27"},
      {"cmd twice", R"({"cmd":"a","cmd":"b"})", "duplicate field `cmd` at line 1 column 17"},
      {"args malformed", R"({"cmd":"a","args":{"x":}})", "expected value at line 1 column 24"},
      {"trailing text", R"({"cmd":"a"} x)", "trailing characters at line 1 column 13"},
      {"not UTF-8", "{\"cmd\":\"\xff\"}", "invalid unicode code point at line 1 column 9"},
  };
  for (const auto& c : cases) {
    auto decoded = decode_page_message(c.text);
    ASSERT_FALSE(decoded) << c.name;
    EXPECT_EQ(decoded.error(), c.reason) << c.name;
  }
}

TEST(PageMessage, DeepNestingAndOversizedMessagesAreRefused) {
  // The brackets balance, so the text is well-formed JSON and its depth is what gets it refused.
  const std::string deep = R"({"cmd":"x","args":)" + std::string(10000, '[') + std::string(10000, ']') + "}";
  EXPECT_FALSE(decode_page_message(deep));
  std::string huge = R"({"cmd":"x","args":")";
  // The argument alone fills the limit; the 21 bytes of JSON around it take the message over.
  huge.append(max_page_message_bytes, 'a');
  huge += "\"}";
  auto decoded = decode_page_message(huge);
  ASSERT_FALSE(decoded);
  // These words come from the size check, which answers before any parsing.
  EXPECT_TRUE(decoded.error().starts_with("message of ")) << decoded.error();
}

TEST(PageMessage, APictureSizedArgumentIsKeptWhole) {
  const std::string picture(4 * 1024 * 1024, 'A');
  auto decoded = decode_page_message(R"({"cmd":"note_image_save","args":{"data":")" + picture + "\"}}");
  ASSERT_TRUE(decoded);
  // The 11 are the bytes around the picture: 9 for {"data":" and 2 for the closing quote and
  // brace.
  EXPECT_EQ(decoded->args.size(), picture.size() + 11);
}

}  // namespace
}  // namespace cv::shell::wire
