// The pages' types are written from the records' own descriptions.
#include "cv/json/typescript.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ts_sample {
// The third value's JSON name contains quotes, so the generated union has to escape them.
enum class Shade { Light, Dark, Quoted };
struct Swatch {
  std::string name;
  Shade shade = Shade::Light;
};
struct Palette {
  std::vector<Swatch> swatches;
  std::optional<Swatch> chosen;
  // Needs parentheses in TypeScript: in number | null[] the brackets would bind to null alone.
  std::vector<std::optional<std::int64_t>> gaps;
  std::map<std::string, double> weights;
  bool shared = false;
};
namespace other {
// Shares its unqualified name with the other Swatch. Declarations carry no namespace, so the two
// would collide in the output.
struct Swatch {
  int size = 0;
};
}  // namespace other
}  // namespace ts_sample

CV_JSON_ENUM(ts_sample::Shade, {ts_sample::Shade::Light, "light"}, {ts_sample::Shade::Dark, "dark"},
             {ts_sample::Shade::Quoted, "say \"hi\""});
CV_JSON_RECORD(ts_sample::Swatch, field("name", &ts_sample::Swatch::name), field("shade", &ts_sample::Swatch::shade));
// Only shared is registered with defaulted, which is what turns it into the optional member
// "shared?". The optional chosen stays a required member that may be null.
CV_JSON_RECORD(ts_sample::Palette, field("swatches", &ts_sample::Palette::swatches),
               field("chosen", &ts_sample::Palette::chosen), field("gaps", &ts_sample::Palette::gaps),
               field("weights", &ts_sample::Palette::weights), defaulted("shared", &ts_sample::Palette::shared));
CV_JSON_RECORD(ts_sample::other::Swatch, field("size", &ts_sample::other::Swatch::size));

namespace cv::json {
namespace {

// type answers the expression to use at the place of reference, and declarations collects the
// named types met on the way. None of these types needs a name, so the collection is still empty
// at the end.
TEST(TypeScriptOfJson, PlainValuesHaveTheirExpressions) {
  TypeScript ts;
  EXPECT_EQ(ts.type<void>(), "null");
  EXPECT_EQ(ts.type<bool>(), "boolean");
  EXPECT_EQ(ts.type<std::uint16_t>(), "number");
  EXPECT_EQ(ts.type<double>(), "number | null");  // not finite: null
  // A float may already be null, so making it optional must not add a second "| null".
  EXPECT_EQ(ts.type<std::optional<float>>(), "number | null");
  EXPECT_EQ(ts.type<std::string>(), "string");
  EXPECT_EQ(ts.type<std::optional<std::string>>(), "string | null");
  EXPECT_EQ(ts.type<std::vector<std::optional<bool>>>(), "(boolean | null)[]");
  EXPECT_EQ((ts.type<std::map<std::string, std::vector<std::int64_t>>>()), "Record<string, number[]>");
  EXPECT_EQ(ts.type<Value>(), "unknown");
  EXPECT_EQ(ts.declarations(), "");
}

TEST(TypeScriptOfJson, ARecordIsDeclaredOnceAfterWhatItUses) {
  TypeScript ts;
  // Asking for the vector alone pulls in all three declarations. Palette uses Swatch and Swatch
  // uses Shade, so they come out in the reverse order: Shade, Swatch, Palette.
  EXPECT_EQ(ts.type<std::vector<ts_sample::Palette>>(), "Palette[]");
  // Swatch was already declared through Palette, where two members use it; asking again answers
  // the name and adds no second declaration.
  EXPECT_EQ(ts.type<ts_sample::Swatch>(), "Swatch");
  EXPECT_EQ(ts.declarations(),
            "export type Shade = \"light\" | \"dark\" | \"say \\\"hi\\\"\";\n"
            "\n"
            "export interface Swatch {\n"
            "  name: string;\n"
            "  shade: Shade;\n"
            "}\n"
            "\n"
            "export interface Palette {\n"
            "  swatches: Swatch[];\n"
            "  chosen: Swatch | null;\n"
            "  gaps: (number | null)[];\n"
            "  weights: Record<string, number | null>;\n"
            "  shared?: boolean;\n"
            "}\n"
            "\n");
}

// The first call must succeed and register the name, since the clash only shows when a different
// type asks for it on the same TypeScript object.
TEST(TypeScriptOfJson, TwoTypesOfOneNameAreRefused) {
  TypeScript ts;
  (void)ts.type<ts_sample::Swatch>();
  EXPECT_THROW((void)ts.type<ts_sample::other::Swatch>(), std::logic_error);
}

// A digit is fine inside a bare key, as in _x1, but not at its start, so 1st is quoted, as is the
// empty key.
TEST(TypeScriptOfJson, KeysThatAreNoIdentifiersAreQuoted) {
  const struct {
    std::string key;
    std::string member;
  } cases[] = {{"createdAt", "createdAt"}, {"_x1", "_x1"}, {"1st", "\"1st\""}, {"a-b", "\"a-b\""}, {"", "\"\""}};
  for (const auto& c : cases) EXPECT_EQ(TypeScript::member(c.key), c.member) << c.key;
  EXPECT_EQ(TypeScript::literal("tab\there"), "\"tab\\u0009here\"");
}

}  // namespace
}  // namespace cv::json
