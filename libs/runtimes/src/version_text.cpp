/*
 * Checks version texts before they are used and relates them to each other by their runs of
 * digits, taken from version_components.
 */
#include "version_text.hpp"

#include <algorithm>
#include <cstddef>

#include "version_order.hpp"

namespace cv::runtimes {

namespace {

bool is_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_version_byte(char c) {
  return is_alnum(c) || c == '+' || c == '-' || c == '.' || c == '/' || c == '@' || c == '_';
}

// How many leading components name a release line; 0 stands for a language without lines.
std::size_t release_line_length(std::string_view lang) {
  if (lang == "node" || lang == "java" || lang == "deno") return 1;
  if (lang == "rust") return 0;
  return 2;
}

}  // namespace

Result<> check_version(std::string_view text) {
  // The first byte must be a letter or digit, so a text like "--default" cannot reach a command
  // line and be read as an option.
  const bool valid = !text.empty() && text.size() <= 80 && is_alnum(text.front()) &&
                     std::all_of(text.begin(), text.end(), is_version_byte) &&
                     text.find("..") == std::string_view::npos;
  if (!valid)
    return cv::unexpected(RuntimesError::Invalid{
        std::string(text) + " is not a version", Refusal::NotAVersion, {{"version", std::string(text)}}});
  return {};
}

std::string release_line(std::string_view lang, std::string_view version) {
  const std::size_t n = release_line_length(lang);
  const auto components = version_components(version);
  // 20.11.1 gives "20" for node and 3.12.4 gives "3.12" for python, while a bare "3" is too short
  // for python and gives the empty text.
  if (n == 0 || components.size() < n) return {};
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) out += '.';
    out += std::to_string(components[i]);
  }
  return out;
}

bool versions_match(std::string_view a, std::string_view b) {
  const auto ca = version_components(a);
  const auto cb = version_components(b);
  const std::size_t n = std::min(ca.size(), cb.size());
  // Capping at the shorter list keeps std::equal from reading past the end of cb; with n = 0 the
  // empty range counts as equal.
  return std::equal(ca.begin(), ca.begin() + static_cast<std::ptrdiff_t>(n), cb.begin());
}

}  // namespace cv::runtimes
