/*
 * Builds a Text only from a string that check accepts as JSON.
 */
#include "cv/json/text.hpp"

namespace cv::json {

Result<Text> Text::parse(std::string text) {
  if (auto checked = check(text); !checked) return cv::unexpected(std::move(checked.error()));
  return Text(std::move(text));
}

}  // namespace cv::json
