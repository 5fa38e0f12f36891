#include "cv/json/codec.hpp"

namespace cv::json {

Value Codec<Value>::read(Reader& r) {
  // Well-formedness is checked by our reader (for its texts); the value is
  // then built by nlohmann from the same span.
  const std::string_view span = r.skip_value();
  return Value::parse(span.begin(), span.end());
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

