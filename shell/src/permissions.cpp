/*
 * Decides whether a page may call a built-in command, and words the refusals. allows() checks
 * origin and denials before it looks for a grant, then needs one window pattern that matches the
 * label.
 */
#include "cv/shell/permissions.hpp"

namespace cv::shell {

bool label_matches(std::string_view pattern, std::string_view label) {
  // Glob with '*' only: the last star's position is retried when a later part fails.
  std::size_t p = 0, l = 0, star = std::string_view::npos, resume = 0;
  while (l < label.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // The star first stands for nothing; resume marks where its run ends.
      star = p++;
      resume = l;
    } else if (p < pattern.size() && pattern[p] == label[l]) {
      ++p;
      ++l;
    } else if (star != std::string_view::npos) {
      // Lets the star take one more character. With "a*b" and "acbb" it grows to "c", then "cb",
      // and the last 'b' matches.
      p = star + 1;
      l = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool CommandAuthority::allows(std::string_view command, std::string_view label, bool own_origin) const {
  if (!own_origin || denied_.contains(command)) return false;
  const auto it = allowed_.find(command);
  if (it == allowed_.end()) return false;
  // A grant with no patterns allows no window.
  for (const auto& pattern : it->second.windows) {
    if (label_matches(pattern, label)) return true;
  }
  return false;
}

std::string not_allowed_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

std::string not_available_text(std::string_view command) { return std::string(command) + " is not available"; }

}  // namespace cv::shell
