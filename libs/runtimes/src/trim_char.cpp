/*
 * Trims a view in place of copying it, so the result must not outlive the text; one made of `c`
 * alone comes out empty.
 */
#include "trim_char.hpp"

namespace cv::runtimes {

std::string_view trim_char(std::string_view text, char c) {
  while (text.starts_with(c)) text.remove_prefix(1);
  while (text.ends_with(c)) text.remove_suffix(1);
  return text;
}

}  // namespace cv::runtimes
