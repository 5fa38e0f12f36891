#include "cv/json/text.hpp"

#include "cv/json/reader.hpp"

namespace cv::json {

Result<Text> Text::parse(std::string text) {
  Reader r(text);
  try {
    r.skip_value();
    r.finish();
  } catch (ReadFailure& f) {
    return cv::unexpected(std::move(f.error));
  }
  return Text(std::move(text));
}

}  // namespace cv::json
