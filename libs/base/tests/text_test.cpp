/*
 * Checks JSON text from both sides: parsing, which hands accepted input back byte for byte or
 * gives an error with its position, and writing, which has to agree with to_json. Reply supplies
 * the writer with a quote to escape and an empty optional, which is written as null and not left
 * out.
 */
#include "cv/json/text.hpp"

#include <gtest/gtest.h>

#include "cv/json/codec.hpp"

namespace {

struct Reply {
  std::string name;
  std::optional<std::uint32_t> count;
};

}  // namespace

CV_JSON_RECORD(Reply, field("name", &Reply::name), field("count", &Reply::count));

namespace cv::json {
namespace {

TEST(JsonText, CheckedParseAcceptsOneValueAndRefusesTheRest) {
  struct Case {
    std::string text;
    std::string error;  // empty: accepted unchanged
  };
  // Columns count from 1: in "1 2" the second value stands at column 3, and in "[1,]" the bracket
  // after the comma is at 4. Empty input reports column 0.
  const Case cases[] = {
      {"null", ""},
      {" {\"a\": [1, 2.5, \"x\"]}\n", ""},
      {"\"caf\xc3\xa9\"", ""},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{not json", "key must be a string at line 1 column 2"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"\"caf\xc3\"", "invalid unicode code point at line 1 column 5"},
  };
  for (const auto& c : cases) {
    auto text = Text::parse(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(text) << c.text << ": " << text.error().text();
      EXPECT_EQ(text->str(), c.text);
    } else {
      ASSERT_FALSE(text) << c.text;
      EXPECT_EQ(text.error().text(), c.error) << c.text;
    }
  }
}

TEST(JsonText, TheWriterMakesTheSameTextAsToJson) {
  const Reply reply{"a\"b", std::nullopt};
  EXPECT_EQ(to_json_text(reply), to_json(reply));
  EXPECT_EQ(to_json_text(reply), R"({"name":"a\"b","count":null})");
  EXPECT_EQ(to_json_text(std::string("x")), R"("x")");
  EXPECT_EQ(Text::null(), "null");
  // The calls name no comma; the writer itself puts it between -1 and true.
  Writer w;
  w.begin_array();
  w.integer(std::int64_t{-1});
  w.boolean(true);
  w.end_array();
  EXPECT_EQ(w.take_text(), "[-1,true]");
}

}  // namespace
}  // namespace cv::json
