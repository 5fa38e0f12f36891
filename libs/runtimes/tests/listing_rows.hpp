// How the back-end tests write a listing down: one line per version, the id and
// its tag, so a table of expected rows reads like the listing itself.
#pragma once

#include <string>
#include <vector>

#include "cv/records/runtimes.hpp"
#include "cv/runtimes/error.hpp"

namespace cv::runtimes::testing {

inline std::vector<std::string> rows(const std::vector<records::AvailableVersion>& list) {
  std::vector<std::string> out;
  for (const auto& v : list) out.push_back(v.id + (v.tag ? " [" + *v.tag + "]" : ""));
  return out;
}

inline Result<std::vector<std::string>> rows(const Result<std::vector<records::AvailableVersion>>& answer) {
  if (!answer) return cv::unexpected(answer.error());
  return rows(*answer);
}

// The end of a failure's text, where the program's own last lines stand.
inline std::vector<std::string> last_two(std::vector<std::string> lines) {
  if (lines.size() > 2) lines.erase(lines.begin(), lines.end() - 2);
  return lines;
}

}  // namespace cv::runtimes::testing
