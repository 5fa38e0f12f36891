/*
 * Converts untyped JSON values to text and back. parse and check run a Reader over the text, call
 * finish after the value, and turn a thrown ReadFailure into an error result.
 */
#include "cv/json/value.hpp"

#include "cv/json/codec.hpp"
#include "cv/json/reader.hpp"
#include "cv/json/writer.hpp"

namespace cv::json {

std::string Error::text() const {
  // An error from reading an untyped Value has no position.
  if (!where_) return message_;
  return message_ + " at line " + std::to_string(where_->line) + " column " + std::to_string(where_->column);
}

std::string dump(const Value& v) {
  Writer w;
  w.value(v);
  return w.take();
}

Result<Value> parse(std::string_view text) {
  Reader r(text);
  try {
    Value v = Codec<Value>::read(r);
    r.finish();
    return v;
  } catch (ReadFailure& f) {
    return cv::unexpected(std::move(f.error));
  }
}

Result<void> check(std::string_view text) {
  Reader r(text);
  try {
    // Walks over the value without building it.
    r.skip_value();
    r.finish();
  } catch (ReadFailure& f) {
    return cv::unexpected(std::move(f.error));
  }
  return {};
}

}  // namespace cv::json
