/*
 * Turns version texts into lists of numbers and compares those lists component by component;
 * toolchains are grouped by channel name before that.
 */
#include "version_order.hpp"

#include <limits>

namespace cv::runtimes {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int toolchain_rank(std::string_view t) {
  if (t == "stable") return 0;
  if (t == "beta") return 1;
  if (t.starts_with("nightly")) return 2;
  return 3;
}

}  // namespace

std::vector<std::uint64_t> version_components(std::string_view text) {
  std::vector<std::uint64_t> out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_digit(text[i])) {
      ++i;
      continue;
    }
    std::uint64_t value = 0;
    bool fits = true;
    for (; i < text.size() && is_digit(text[i]); ++i) {
      const auto digit = static_cast<std::uint64_t>(text[i] - '0');
      // Checked before multiplying, since the unsigned product would wrap silently. After an
      // overflow the loop still consumes the remaining digits, so the run yields a single 0 and
      // not a second number.
      if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) fits = false;
      if (fits) value = value * 10 + digit;
    }
    out.push_back(fits ? value : 0);
  }
  return out;
}

bool compare_versions(std::string_view a, std::string_view b) {
  const auto ca = version_components(a);
  const auto cb = version_components(b);
  const std::size_t n = std::min(ca.size(), cb.size());
  for (std::size_t i = 0; i < n; ++i)
    if (ca[i] != cb[i]) return ca[i] > cb[i];
  // 3.12.1 goes before 3.12. Equal lists give false in both directions, which std::stable_sort
  // requires of its comparison.
  return ca.size() > cb.size();
}

bool compare_toolchains(std::string_view a, std::string_view b) {
  const int ra = toolchain_rank(a);
  const int rb = toolchain_rank(b);
  if (ra != rb) return ra < rb;
  return compare_versions(a, b);
}

}  // namespace cv::runtimes
