// Small text helpers of the readers: checked integers, Unicode white space,
// lines taken from the end of a text, and lossy UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cv::ai_usage::detail {

// An optional single "+" or "-", then one or more ASCII digits, nothing else,
// within the signed 64-bit range.
std::optional<std::int64_t> parse_i64(std::string_view s);

// Checked signed 64-bit arithmetic: none on overflow.
std::optional<std::int64_t> add(std::optional<std::int64_t> a, std::optional<std::int64_t> b);
std::optional<std::int64_t> mul(std::optional<std::int64_t> a, std::optional<std::int64_t> b);

// The White_Space characters of Unicode.
bool is_space(char32_t c);
// Length in bytes of the white space that starts at `i` (0 when there is none).
std::size_t space_at(std::string_view s, std::size_t i);
std::string_view trim_space(std::string_view s);

// The lines of a text from the last to the first. A line ends at "\n", which
// is dropped with one "\r" before it; a last line without "\n" counts (and
// keeps a final "\r"); a text ending in "\n" has no empty line after it.
class LinesFromEnd {
 public:
  explicit LinesFromEnd(std::string_view text) : text_(text), end_(text.size()) {}
  std::optional<std::string_view> next();

 private:
  std::string_view text_;
  std::size_t end_;
  bool first_ = true;
  bool terminated_ = false;
  bool done_ = false;
};

// The bytes as UTF-8 with U+FFFD in place of each malformed sequence (the
// longest start of a valid sequence counts as one).
std::string lossy_utf8(std::string_view bytes);

}  // namespace cv::ai_usage::detail
