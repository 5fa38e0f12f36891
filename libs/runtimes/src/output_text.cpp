#include "cv/runtimes/output_text.hpp"

#include <charconv>
#include <vector>

namespace cv::runtimes {

namespace {
constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
}

std::string_view trim_end(std::string_view s) {
  const std::size_t end = s.find_last_not_of(kWhiteSpace);
  return end == std::string_view::npos ? std::string_view{} : s.substr(0, end + 1);
}

std::string_view trim(std::string_view s) {
  s = trim_end(s);
  const std::size_t start = s.find_first_not_of(kWhiteSpace);
  return start == std::string_view::npos ? std::string_view{} : s.substr(start);
}

std::string last_lines(std::string_view text, std::size_t n) {
  std::vector<std::string_view> kept;
  while (true) {
    const std::size_t brk = text.find_first_of("\r\n");
    const std::string_view piece = trim_end(text.substr(0, brk));
    if (!trim(piece).empty()) kept.push_back(piece);
    if (brk == std::string_view::npos) break;
    text.remove_prefix(brk + 1);
  }
  const std::size_t from = kept.size() > n ? kept.size() - n : 0;
  std::string out;
  for (std::size_t i = from; i < kept.size(); ++i) {
    if (i != from) out += '\n';
    out += kept[i];
  }
  return out;
}

std::optional<float> parse_percent(std::string_view line) {
  std::size_t end = line.rfind('%');
  if (end == std::string_view::npos) return std::nullopt;
  while (end > 0 && line[end - 1] == ' ') --end;
  std::size_t start = end;
  while (start > 0 && ((line[start - 1] >= '0' && line[start - 1] <= '9') || line[start - 1] == '.')) --start;
  const std::string_view number = line.substr(start, end - start);
  if (number.empty()) return std::nullopt;
  float value = 0;
  const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || ptr != number.data() + number.size()) return std::nullopt;
  if (!(value >= 0.0f && value <= 100.0f)) return std::nullopt;
  return value;
}

}  // namespace cv::runtimes
