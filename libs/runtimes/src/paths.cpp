/*
 * Compares and edits paths purely as text: the disk is not consulted, so links and ".." are not
 * resolved. Folder comparisons ignore trailing slashes, and search-path entries also lose
 * surrounding white space before they are compared.
 */
#include "cv/runtimes/paths.hpp"

#include <algorithm>

#include "cv/runtimes/output_text.hpp"
#include "cv/utf8.hpp"

namespace cv::runtimes {

namespace {

std::string_view without_trailing_separators(std::string_view p) {
  while (p.ends_with('/')) p.remove_suffix(1);
  return p;
}

}  // namespace

std::string normalize_path(std::string_view path) { return std::string(path); }

std::string normalize_dir(std::string_view path) { return std::string(without_trailing_separators(path)); }

bool path_under(std::string_view path, std::string_view folder) {
  const std::string p = normalize_path(path);
  const std::string d = normalize_dir(folder);
  if (p == d) return true;
  // The slash test keeps "/a/bc" from counting as under "/a/b". The folder "/" normalizes to an
  // empty string, so every absolute path lies under it.
  return p.size() > d.size() && p.starts_with(d) && p[d.size()] == '/';
}

bool same_dir(std::string_view a, std::string_view b) { return normalize_dir(a) == normalize_dir(b); }

std::string path_key(std::string_view entry) { return std::string(without_trailing_separators(trim(entry))); }

std::string remove_path_dirs(std::string_view value, const std::vector<std::string>& folders) {
  std::vector<std::string> keys;
  keys.reserve(folders.size());
  for (const auto& f : folders) keys.push_back(path_key(f));
  std::string out;
  bool first = true;
  while (true) {
    const std::size_t sep = value.find(kPathListSeparator);
    const std::string_view entry = value.substr(0, sep);
    // Keys serve the comparison alone: a kept entry is copied as written, while blank entries are
    // dropped.
    if (!trim(entry).empty() && std::find(keys.begin(), keys.end(), path_key(entry)) == keys.end()) {
      if (!first) out += kPathListSeparator;
      out += entry;
      first = false;
    }
    if (sep == std::string_view::npos) break;
    value.remove_prefix(sep + 1);
  }
  return out;
}

// File names may hold bytes that are not valid UTF-8, so the result is for showing, not for
// opening the file.
std::string display_path(const std::filesystem::path& path) { return utf8::replace_invalid(path.native()); }

}  // namespace cv::runtimes
