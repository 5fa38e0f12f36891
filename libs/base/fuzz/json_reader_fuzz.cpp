// Feeds arbitrary bytes to the JSON reader the program uses for settings
// values, documents from peers and command arguments: as an untyped document,
// as JSON text through its checked parse, and as typed values of each kind of
// codec (scalars, texts, optionals, sequences, maps, enumerations, records in
// both their forms). Any read may fail, but only as an error value; whatever
// reads must write back to text that reads again to the same thing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cv/json/codec.hpp"
#include "cv/json/text.hpp"
#include "cv/utf8.hpp"

namespace fuzz {

enum class Mode { Auto, Manual };

struct Inner {
  std::uint32_t count = 0;
  friend bool operator==(const Inner&, const Inner&) = default;
};

struct Sample {
  std::string name;
  bool on = false;
  std::optional<std::int64_t> when;
  std::vector<Inner> items;
  std::string title;
  Mode mode = Mode::Auto;
  double ratio = 0;
  std::map<std::string, std::int8_t> small;
  friend bool operator==(const Sample&, const Sample&) = default;
};

}  // namespace fuzz

CV_JSON_ENUM(fuzz::Mode, {fuzz::Mode::Auto, "auto"}, {fuzz::Mode::Manual, "manual"});
CV_JSON_RECORD(fuzz::Inner, field("count", &fuzz::Inner::count));
CV_JSON_RECORD(fuzz::Sample, field("name", &fuzz::Sample::name), field("on", &fuzz::Sample::on),
               field("when", &fuzz::Sample::when), field("items", &fuzz::Sample::items),
               defaulted("title", &fuzz::Sample::title), field("mode", &fuzz::Sample::mode),
               defaulted("ratio", &fuzz::Sample::ratio), defaulted("small", &fuzz::Sample::small));

namespace {

using namespace cv;

void check(bool holds) {
  if (!holds) std::abort();
}

// A value read from text is written and read again: the same value, and the
// same text the second time round (the writer's form is a fixed point).
template <class T>
void typed_round_trip(std::string_view text) {
  auto value = json::from_json<T>(text);
  if (!value) {
    check(!value.error().message().empty());
    return;
  }
  const std::string written = json::to_json(*value);
  check(utf8::is_valid(written));
  auto again = json::from_json<T>(written);
  check(again.has_value());
  check(*again == *value);
  check(json::to_json(*again) == written);
}

void untyped(std::string_view text) {
  auto doc = json::parse(text);
  // The typed reader of an untyped member and the checked parse of JSON text
  // agree with parse on what is one JSON value.
  auto member = json::from_json<json::Value>(text);
  check(doc.has_value() == member.has_value());
  auto checked = json::Text::parse(std::string(text));
  check(doc.has_value() == checked.has_value());
  if (checked) check(checked->str() == text);
  if (!doc) return;
  const std::string written = json::dump(*doc);
  check(utf8::is_valid(written));
  auto again = json::parse(written);
  check(again.has_value());
  check(json::dump(*again) == written);
  // A decoded document read into typed values (command arguments) fails as
  // a value, never by an exception.
  (void)json::from_value<fuzz::Sample>(*doc);
  (void)json::from_value<std::vector<std::optional<std::uint64_t>>>(*doc);
  (void)json::from_value<std::string>(*doc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The bytes themselves as a text to write: whatever they hold, the reader takes what the
  // writer makes of them, the UTF-8 of the bytes with U+FFFD for what is not.
  const auto written = cv::json::from_json<std::string>(cv::json::to_json(std::string(text)));
  check(written && *written == cv::utf8::decode_lossy(text));
  untyped(text);
  typed_round_trip<bool>(text);
  typed_round_trip<std::int64_t>(text);
  typed_round_trip<std::uint32_t>(text);
  typed_round_trip<double>(text);
  typed_round_trip<float>(text);
  typed_round_trip<std::string>(text);
  typed_round_trip<std::optional<std::int16_t>>(text);
  typed_round_trip<std::vector<std::string>>(text);
  typed_round_trip<std::map<std::string, std::optional<bool>>>(text);
  typed_round_trip<fuzz::Mode>(text);
  typed_round_trip<fuzz::Sample>(text);
  return 0;
}
