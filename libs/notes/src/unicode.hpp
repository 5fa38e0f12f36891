// The Unicode character properties that notes text handling needs, from ICU.
#pragma once

#include <string_view>

namespace cv::notes::detail {

// The text without the characters of the White_Space property at either end.
std::string_view trim_white_space(std::string_view text);

// Walks UTF-8 text one code point at a time; a malformed byte is one code
// point of its own (negative), which has no property.
struct CodePoint {
  int value;               // negative for a malformed byte
  std::string_view bytes;  // its encoding in the text
};
class CodePoints {
 public:
  explicit CodePoints(std::string_view text) : text_(text) {}
  bool next(CodePoint& out);

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

bool is_white_space(int c);
// ASCII letters and digits, the Alphabetic property and the general
// categories Nd, Nl and No.
bool is_alphanumeric(int c);

}  // namespace cv::notes::detail
