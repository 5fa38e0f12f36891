#include "cv/json/codec.hpp"

namespace cv::json {

Value Codec<Value>::read(Reader& r) {
  // Well-formedness is checked by our reader (for its texts); the value is
  // then built by nlohmann from the same span.
  const std::string_view span = r.skip_value();
  // Our reader refuses whatever nlohmann would (numbers beyond the double
  // range among them); should they ever disagree, the read still fails as a
  // value, never as an exception that would unwind through the caller.
  try {
    return Value::parse(span.begin(), span.end());
  } catch (const nlohmann::json::exception&) {
    r.fail("invalid value: unreadable document");
  }
}

std::string expected_one_of(std::span<const std::string_view> texts) {
  std::string out = "one of ";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) out += ", ";
    out += '`';
    out += texts[i];
    out += '`';
  }
  return out;
}

}  // namespace cv::json
