/*
 * Tests the JSON layer from both ends: records and enums declared here are registered with the
 * macros, then written, read back and refused with exact error texts. The types stand outside
 * cv::json and are registered before the tests, which reach them through to_json, from_json and
 * from_value. The cases also fix how numbers are spelled, where errors are placed and how the
 * untyped Value behaves. Many expected strings are compared whole, so a change of wording, order
 * or spacing in the library shows up here.
 */
#include "cv/json/codec.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>

namespace {

enum class Mode { Auto, Manual };

struct Inner {
  std::uint32_t count = 0;
};

// Mixes the kinds of member a record can have: required, optional, list, defaulted and enum. The
// defaulted title sits before the required mode, which matters when the record is read from an
// array.
struct Sample {
  std::string name;
  bool on = false;
  std::optional<std::int64_t> when;
  std::vector<Inner> items;
  std::string title;  // defaulted
  Mode mode = Mode::Auto;
};

// Only the first member is required, so an array of one element is enough to read it.
struct Tail {
  std::string a;
  std::optional<std::int64_t> b;
  std::string c;
};

namespace outer {
// Lives in a named namespace so that a test can see whether error texts include it.
enum class Tone { Soft };
struct Nested {
  Tone tone = Tone::Soft;
};
}  // namespace outer

// Registered below as a record that is read from an object only, never from an array.
struct Pair {
  std::string left;
  std::uint32_t right = 0;
};

// Has nested, filled and empty containers side by side, for the indented layout.
struct Layered {
  std::uint32_t version = 0;
  Inner inner;
  std::vector<Inner> list;
  std::vector<Inner> none;
  std::map<std::string, std::string> empty;
  std::string last;
};

}  // namespace

// Unlike CV_JSON_RECORD, this form refuses an array in place of the object.
CV_JSON_OBJECT_RECORD(Pair, field("left", &Pair::left), field("right", &Pair::right));
CV_JSON_RECORD(Layered, field("version", &Layered::version), field("inner", &Layered::inner),
               field("list", &Layered::list), field("none", &Layered::none), field("empty", &Layered::empty),
               field("last", &Layered::last));
CV_JSON_ENUM(outer::Tone, {outer::Tone::Soft, "soft"});
CV_JSON_RECORD(outer::Nested, field("tone", &outer::Nested::tone));
CV_JSON_ENUM(Mode, {Mode::Auto, "auto"}, {Mode::Manual, "manual"});
CV_JSON_RECORD(Inner, field("count", &Inner::count));
CV_JSON_RECORD(Tail, field("a", &Tail::a), field("b", &Tail::b), defaulted("c", &Tail::c));
CV_JSON_RECORD(Sample, field("name", &Sample::name), field("on", &Sample::on), field("when", &Sample::when),
               field("items", &Sample::items), defaulted("title", &Sample::title), field("mode", &Sample::mode));

namespace cv::json {
namespace {

// The empty optional is written as null and the empty title as "", so neither key is left out.
// Keys follow the order of registration.
TEST(JsonWrite, RecordKeepsDeclarationOrderAndWritesNull) {
  Sample s{"a\"b\\c", true, std::nullopt, {{1}, {2}}, "", Mode::Manual};
  EXPECT_EQ(to_json(s),
            R"({"name":"a\"b\\c","on":true,"when":null,"items":[{"count":1},{"count":2}],"title":"","mode":"manual"})");
  EXPECT_EQ(to_json(std::vector<Inner>{}), "[]");
}

TEST(JsonWrite, MembersAfterATagKey) {
  Writer w;
  w.begin_object();
  w.key("state");
  w.string("counted");
  // Writes the record's members without braces, so they can share an object with the tag; the
  // caller opens and closes it.
  write_members(w, Inner{3});
  w.end_object();
  EXPECT_EQ(w.text(), R"({"state":"counted","count":3})");
}

// Filled containers take a line for each element, while empty ones stay closed on one line as []
// and {}.
TEST(JsonWrite, IndentedLayout) {
  const Layered v{1, {2}, {{3}, {4}}, {}, {}, "x\ny"};
  EXPECT_EQ(to_json_pretty(v),
            "{\n"
            "  \"version\": 1,\n"
            "  \"inner\": {\n"
            "    \"count\": 2\n"
            "  },\n"
            "  \"list\": [\n"
            "    {\n"
            "      \"count\": 3\n"
            "    },\n"
            "    {\n"
            "      \"count\": 4\n"
            "    }\n"
            "  ],\n"
            "  \"none\": [],\n"
            "  \"empty\": {},\n"
            "  \"last\": \"x\\ny\"\n"
            "}");
  // A lone scalar gets no line break or indentation.
  EXPECT_EQ(to_json_pretty(std::string("a")), "\"a\"");
  // Read back, it is the same document as the compact form.
  EXPECT_EQ(to_json(from_json<Layered>(to_json_pretty(v)).value()), to_json(v));
}

TEST(JsonWrite, EscapesOnlyWhatJsonRequires) {
  EXPECT_EQ(to_json(std::string("\b\t\n\f\r\x01\x1f/é\x7f")), "\"\\b\\t\\n\\f\\r\\u0001\\u001f/é\x7f\"");
  // The text between the escapes, before the first and after the last, is kept whole.
  EXPECT_EQ(to_json(std::string("\"say\" \\ hi\n\nto \"all\"")), R"("\"say\" \\ hi\n\nto \"all\"")");
  EXPECT_EQ(to_json(std::string("plain words")), "\"plain words\"");
}

TEST(JsonWrite, BytesThatAreNotUtf8AreWrittenAsReplacementCharacters) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string written;
  };
  // One U+FFFD stands for each ill-formed part, not for each character meant. ED may only be
  // followed by 80 to 9F, so in ED A0 80 the A0 ends the first part, and A0 and 80 are then
  // ill-formed by themselves: three in all. The cut C3 is one part.
  const Case cases[] = {
      {"a lone continuation byte", "a\x80z", "\"a\xef\xbf\xbdz\""},
      {"a sequence cut short at the end", "caf\xc3", "\"caf\xef\xbf\xbd\""},
      {"an encoded surrogate", "\xed\xa0\x80!", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd!\""},
      {"an overlong slash", "\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
      {"good text before and after, escapes too", "\xc3\xa9\n\xff\"\xe2\x82\xac",
       "\"\xc3\xa9\\n\xef\xbf\xbd\\\"\xe2\x82\xac\""},
  };
  for (const auto& c : cases) {
    const std::string text = to_json(c.bytes);
    EXPECT_EQ(text, c.written) << c.name;
    // The reader refuses text that is not UTF-8, so this fails if a bad byte gets through.
    EXPECT_TRUE(from_json<std::string>(text)) << c.name;
    // Keys are escaped on their own path through the writer and need the same repair.
    const std::string keyed = to_json(std::map<std::string, int>{{c.bytes, 1}});
    EXPECT_TRUE((from_json<std::map<std::string, int>>(keyed))) << c.name << ": " << keyed;
  }
}

TEST(JsonWrite, FloatsAreShortestAndKeepAFraction) {
  struct Case {
    double value;
    const char* text;
  };
  // The cases sit on both sides of the switch to exponents. 1e15 has 16 integer digits, the limit
  // for a double, and stays plain; 1e16 has 17. At the small end 1e-5 puts four zeros after the
  // point, and 1e-6 would need five, so it takes the exponent. Whole numbers keep ".0", and NaN
  // and infinity become null.
  const Case cases[] = {
      // clang-format off
      {50.0, "50.0"},          {0.1, "0.1"},      {-2.5, "-2.5"},  {0.0, "0.0"},
      {1e15, "1000000000000000.0"}, {1e16, "1e16"}, {1.5e300, "1.5e300"}, {0.0001, "0.0001"},
      {1e-5, "0.00001"},   {1e-6, "1e-6"},          {1.25e-7, "1.25e-7"}, {123456.789, "123456.789"},
      {std::nan(""), "null"},  {std::numeric_limits<double>::infinity(), "null"},
      // clang-format on
  };
  for (const auto& c : cases) EXPECT_EQ(format_f64(c.value), c.text) << c.value;
  // Formatted as a float: widened to double first, it would show the digits 0.10000000149011612.
  EXPECT_EQ(format_f32(0.1f), "0.1");
  EXPECT_EQ(format_f32(12.5f), "12.5");
  // The limit for floats is 13 integer digits and this number has 14.
  EXPECT_EQ(format_f32(1e13f), "1e13");
}

// Bytes compare as unsigned: Z is 5A, a is 61, and é starts with C3, so it comes last.
TEST(JsonWrite, MapsInByteOrderOfKeys) {
  std::map<std::string, std::string> m{{"b", "2"}, {"a", "1"}, {"\xc3\xa9", "3"}, {"Z", "0"}};
  EXPECT_EQ(to_json(m), R"({"Z":"0","a":"1","b":"2","é":"3"})");
}

// The unknown key holds nested containers, which have to be skipped whole before name is reached.
// The absent title is filled with its default.
TEST(JsonRead, RecordRoundTripsAndSkipsUnknownKeys) {
  auto r = from_json<Sample>(
      R"( {"extra":{"deep":[1,{"x":null}]},"name":"n","on":false,"when":-5,"items":[],"mode":"auto"} )");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->name, "n");
  EXPECT_EQ(r->when, -5);
  EXPECT_EQ(r->title, "");
  EXPECT_EQ(r->mode, Mode::Auto);
}

// The column is mostly that of the last character read: the value 5 in the third case is column 9.
// A missing field is known only at the closing brace, hence column 11 in the first case. Columns
// start again after a line break, and empty input gives column 0.
TEST(JsonRead, ErrorTextsWithPositions) {
  struct Case {
    const char* input;
    const char* error;
  };
  const Case cases[] = {
      // clang-format off
      {R"({"on":true})", "missing field `name` at line 1 column 11"},
      {R"({"name":"a","name":"b"})", "duplicate field `name` at line 1 column 19"},
      {R"({"name":5})", "invalid type: integer `5`, expected a string at line 1 column 9"},
      {R"({"name":"x","on":"true"})", "invalid type: string \"true\", expected a boolean at line 1 column 23"},
      {R"({"name":"x","on":1})", "invalid type: integer `1`, expected a boolean at line 1 column 18"},
      {"[1]", "invalid type: integer `1`, expected a string at line 1 column 2"},
      {"{\"name\":\"x\",\n\"on\":null}", "invalid type: null, expected a boolean at line 2 column 9"},
      {"\"s\"", "invalid type: string \"s\", expected struct Sample at line 1 column 3"},
      {R"({"name":"x","on":true,"when":1.0,"items":[],"mode":"auto"})", "invalid type: floating point `1.0`, expected i64 at line 1 column 32"},
      {R"({"name":"x","on":true,"when":1,"items":[{"count":-1}],"mode":"auto"})", "invalid value: integer `-1`, expected u32 at line 1 column 51"},
      {R"({"name":"x","on":true,"when":1,"items":[{"count":4294967296}],"mode":"auto"})", "invalid value: integer `4294967296`, expected u32 at line 1 column 59"},
      {R"({"name":"x","on":true,"when":1,"items":[],"mode":"AUTO"})", "invalid value: string \"AUTO\", expected one of `auto`, `manual` at line 1 column 55"},
      {R"({"name":"x","on":true,"when":1,"items":[],"mode":"auto"} x)", "trailing characters at line 1 column 58"},
      {R"({"name":"x",)", "EOF while parsing an object at line 1 column 12"},
      {R"({"name" "x"})", "expected `:` at line 1 column 9"},
      {R"({"name":"\q"})", "invalid escape at line 1 column 11"},
      {"{\"name\":\"a\x01\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11"},
      {"{\"name\":\"\xff\"}", "invalid unicode code point at line 1 column 10"},
      {"", "EOF while parsing a value at line 1 column 0"},
      // clang-format on
  };
  for (const auto& c : cases) {
    auto r = from_json<Sample>(c.input);
    ASSERT_FALSE(r) << c.input;
    EXPECT_EQ(r.error().text(), c.error) << c.input;
  }
}

// The text says Nested, not outer::Nested. message() is the error without its position, which
// text() adds.
TEST(JsonRead, TypesInANamespaceAreNamedBare) {
  EXPECT_EQ(from_json<outer::Nested>("1").error().message(), "invalid type: integer `1`, expected struct Nested");
  EXPECT_EQ(from_json<outer::Tone>("2").error().message(), "invalid type: integer `2`, expected enum Tone");
}

// Which error appears depends on the size. 9223372036854775808 still fits an unsigned 64-bit
// integer, so for i64 it is an integer out of range; 18446744073709551616 fits neither integer
// type and is reported as floating point.
TEST(JsonRead, IntegerRanges) {
  EXPECT_EQ(from_json<std::int64_t>("-9223372036854775808").value(), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(from_json<std::uint64_t>("18446744073709551615").value(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(from_json<std::uint64_t>("18446744073709551616").error().message(),
            "invalid type: floating point `1.8446744073709552e19`, expected u64");
  EXPECT_EQ(from_json<std::int64_t>("9223372036854775808").error().message(),
            "invalid value: integer `9223372036854775808`, expected i64");
  EXPECT_EQ(from_json<std::uint16_t>("65536").error().message(), "invalid value: integer `65536`, expected u16");
  // An exponent makes the number floating point, even though its value is whole.
  EXPECT_EQ(from_json<std::uint32_t>("1e3").error().message(), "invalid type: floating point `1000.0`, expected u32");
  // The other direction is allowed: an integer reads as a double.
  EXPECT_DOUBLE_EQ(from_json<double>("3").value(), 3.0);
}

TEST(JsonRead, SequenceFormFillsInDeclarationOrder) {
  // The inner [7] is an Inner in array form as well, so the form nests.
  auto r = from_json<Sample>(R"(["n", true, null, [[7]], "t", "manual"])");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->items.at(0).count, 7u);
  EXPECT_FALSE(r->when);
  EXPECT_EQ(r->mode, Mode::Manual);
  // Trailing optional and defaulted members may be left off; required ones not.
  auto tail = from_json<Tail>(R"(["a"])");
  ASSERT_TRUE(tail) << tail.error().text();
  EXPECT_EQ(tail->a, "a");
  // Title could be defaulted, but mode after it is required, so four elements are too few. Extra
  // elements are refused too, as the next case shows.
  EXPECT_EQ(from_json<Sample>(R"(["n", true, null, [[7]]])").error().message(),
            "invalid length 4, expected struct Sample with 6 elements");
  EXPECT_EQ(from_json<Tail>(R"(["a", 1, "c", 2])").error().message(),
            "invalid length 4, expected struct Tail with 3 elements");
}

// The error is placed before the bracket that opens the refused array: column 0 at the start of
// the text, column 1 once the outer list's own bracket has been read.
TEST(JsonRead, ObjectOnlyRecordsRefuseTheSequenceForm) {
  EXPECT_EQ(from_json<Pair>(R"(["a", 1])").error().text(),
            "invalid type: sequence, expected struct Pair at line 1 column 0");
  EXPECT_EQ(from_json<std::vector<Pair>>(R"([["a", 1]])").error().text(),
            "invalid type: sequence, expected struct Pair at line 1 column 1");
  EXPECT_EQ(from_json<Pair>(R"({"left":"a","right":1})").value().right, 1u);
}

// The key names the enum value, and what it maps to must be null.
TEST(JsonRead, EnumAlsoReadsAsOneKeyObject) {
  EXPECT_EQ(from_json<Mode>(R"({"manual":null})").value(), Mode::Manual);
  EXPECT_FALSE(from_json<Mode>(R"({"manual":1})"));
}

TEST(JsonRead, UnicodeEscapesDecodeToUtf8) {
  // The two escapes are a surrogate pair and join into one code point: D83D and DE00 give U+1F600,
  // four bytes in UTF-8. The second half alone is refused below.
  EXPECT_EQ(from_json<std::string>(R"("\u00e9\ud83d\ude00\/")").value(), "é😀/");
  EXPECT_FALSE(from_json<std::string>(R"("\ude00")"));
}

// Plain runs of 0 to 999 characters stand before the escapes, so a reader that copies runs in
// blocks meets an escape at many different offsets.
TEST(JsonRead, LongStringsKeepEveryCharacterAroundEscapes) {
  std::string text = "\"", expected;
  for (int i = 0; i < 1000; ++i) {
    text += std::string(static_cast<std::size_t>(i), 'a') + "\\n\xc3\xa9\\\"";
    expected += std::string(static_cast<std::size_t>(i), 'a') + "\n\xc3\xa9\"";
  }
  text += "\"";
  EXPECT_EQ(from_json<std::string>(text).value(), expected);
  // The opening quote is column 1 and the 5000 letters follow, so the control character is column
  // 5002.
  EXPECT_EQ(from_json<std::string>("\"" + std::string(5000, 'b') + "\x01\"").error().text(),
            "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 5002");
}

// The same rule is checked through four ways of reading, because an overflow that slipped through
// as infinity would later be written as null.
TEST(JsonRead, NumbersBeyondTheDoubleRangeAreErrorsNeverZero) {
  struct Case {
    const char* name;
    std::function<Result<Value>(std::string_view)> read;
    // Null stands for the number of 400 digits, which is built further down.
    const char* input;
    const char* error;
  };
  const auto as_f64 = [](std::string_view t) -> Result<Value> {
    auto v = from_json<double>(t);
    if (!v) return cv::unexpected(v.error());
    return Value(*v);
  };
  // The lambda gives parse the signature the table asks for.
  const auto as_untyped = [](std::string_view t) { return parse(t); };
  const auto as_member = [](std::string_view t) { return from_json<Value>(t); };
  // For an integer member the overflow is reported before the type: 1e400 is out of range, whereas
  // 1e3 is refused as floating point.
  const auto as_u32 = [](std::string_view t) -> Result<Value> {
    auto v = from_json<std::uint32_t>(t);
    if (!v) return cv::unexpected(v.error());
    return Value(*v);
  };
  const Case cases[] = {
      {"a large exponent read as f64", as_f64, "1e400", "number out of range at line 1 column 5"},
      {"a large negative number read as f64", as_f64, "-1e400", "number out of range at line 1 column 6"},
      {"a just too large mantissa", as_f64, "1.7976931348623159e308", "number out of range at line 1 column 22"},
      {"an exponent of many digits", as_f64, "1e99999999999999999999999", "number out of range at line 1 column 25"},
      {"a whole number of 400 digits", as_f64, nullptr, "number out of range at line 1 column 400"},
      {"a member of an untyped document", as_untyped, R"({"x":1e400})", "number out of range at line 1 column 10"},
      {"an untyped member value", as_member, "[0, 10e308]", "number out of range at line 1 column 10"},
      {"an integer member", as_u32, "1e400", "number out of range at line 1 column 5"},
  };
  const std::string four_hundred_digits = "1" + std::string(399, '0');
  for (const auto& c : cases) {
    const std::string_view input = c.input ? std::string_view(c.input) : std::string_view(four_hundred_digits);
    auto r = c.read(input);
    // The dump runs only when the assertion fails, which is just when r holds a value.
    ASSERT_FALSE(r) << c.name << ": read as " << r->dump();
    EXPECT_EQ(r.error().text(), c.error) << c.name;
  }
  // Too small for a double is zero, with its sign; the largest double still reads.
  EXPECT_EQ(from_json<double>("1e-400").value(), 0.0);
  EXPECT_TRUE(std::signbit(from_json<double>("-1e-400").value()));
  // A large exponent alone is no reason to refuse: 0.01e310 is 1e308 and fits.
  EXPECT_EQ(from_json<double>("0.01e310").value(), 1e308);
  EXPECT_EQ(from_json<double>("1.7976931348623157e308").value(), std::numeric_limits<double>::max());
  EXPECT_EQ(dump(parse(R"({"x":1e-400})").value()), R"({"x":0.0})");
}

// 1e39 fits a double, so the number itself is read, and it is the f32 member that refuses it. That
// is why the text says invalid value and not number out of range.
TEST(JsonRead, FloatMembersRefuseNumbersBeyondTheirRange) {
  EXPECT_EQ(from_json<float>("1e39").error().text(),
            "invalid value: floating point `1e39`, expected f32 at line 1 column 4");
  EXPECT_EQ(from_json<float>("-3.5e38").error().message(), "invalid value: floating point `-3.5e38`, expected f32");
  // The greatest float, as the writer writes it, reads back.
  const std::string greatest = to_json(std::numeric_limits<float>::max());
  // The shortest text is 3.4028235e38, which as a double lies slightly above the greatest float. A
  // plain comparison with that maximum would refuse it, so the reader has to allow for rounding.
  EXPECT_EQ(from_json<float>(greatest).value(), std::numeric_limits<float>::max());
}

// Without a limit, a reader that recurses for each bracket could run out of stack on 100000
// levels. The refusal has to come as an ordinary error result.
TEST(JsonRead, DeepNestingIsRefusedNotACrash) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  auto r = parse(deep);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "recursion limit exceeded");
}

// There is no source text behind a Value, so text() ends after the message, with no line or
// column.
TEST(JsonValue, TypedReadFromUntypedValueHasNoPosition) {
  Value v = Value::parse(R"({"name":"x","on":"yes"})");
  auto r = from_value<Sample>(v);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "invalid type: string \"yes\", expected a boolean");
  EXPECT_EQ(from_value<std::int64_t>(Value(1.5)).error().text(), "invalid type: floating point `1.5`, expected i64");
}

// Members come out in the order they were added, z before a, and 50.0 keeps its fraction. Parsing
// the same document with other spacing gives an equal value.
TEST(JsonValue, DumpFollowsTheWritingRules) {
  Value v = Value::object();
  v["z"] = 50.0;
  v["a"] = nullptr;
  v["s"] = "line\n";
  EXPECT_EQ(dump(v), R"({"z":50.0,"a":null,"s":"line\n"})");
  auto back = parse(R"({"z": 50.0, "a": null, "s": "line\n"})");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, v);
}

}  // namespace
}  // namespace cv::json
