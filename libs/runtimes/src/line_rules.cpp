/*
 * Splits record texts into lines and filters them; the order of the lines is kept throughout. Both
 * readers go through each_line and decide for themselves what to trim and drop.
 */
#include "line_rules.hpp"

#include <algorithm>

#include "cv/runtimes/output_text.hpp"

namespace cv::runtimes {

namespace {

// Calls `f` for the rest after the last LF too, even when empty: "a\n" gives "a" and "", and an
// empty text gives one empty line. The callers drop blank lines.
template <class F>
void each_line(std::string_view text, F&& f) {
  while (true) {
    const std::size_t lf = text.find('\n');
    f(text.substr(0, lf));
    if (lf == std::string_view::npos) return;
    text.remove_prefix(lf + 1);
  }
}

}  // namespace

std::vector<std::string> added_folders(std::string_view text) {
  std::vector<std::string> out;
  each_line(text, [&](std::string_view line) {
    if (const auto folder = trim(line); !folder.empty()) out.emplace_back(folder);
  });
  return out;
}

std::vector<std::string> block_lines(std::string_view text) {
  std::vector<std::string> out;
  each_line(text, [&](std::string_view line) {
    const auto kept = trim_end(line);
    if (!kept.empty() && !kept.starts_with(kBlockCommentPrefix)) out.emplace_back(kept);
  });
  return out;
}

std::vector<std::string> remove_block_lines(const std::vector<std::string>& lines,
                                            const std::vector<std::string>& remove) {
  std::vector<std::string> out;
  for (const auto& line : lines)
    if (std::find(remove.begin(), remove.end(), line) == remove.end()) out.push_back(line);
  return out;
}

}  // namespace cv::runtimes
