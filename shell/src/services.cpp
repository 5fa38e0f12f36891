#include "cv/shell/services.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace cv::shell {

bool is_external_url(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(url.substr(0, colon));
  std::ranges::transform(scheme, scheme.begin(),
                         [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  static constexpr std::array<std::string_view, 4> allowed{"http", "https", "mailto", "tel"};
  if (std::ranges::find(allowed, scheme) == allowed.end()) return false;
  // Control characters never belong in a URL and could confuse the handler's own parsing.
  return std::ranges::none_of(url, [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
  });
}

}  // namespace cv::shell
