/*
 * Small helpers for looking at files, folders, text lines and probed variables. Failures come back
 * as an empty result or false, not as an error.
 */
#include "manager_files.hpp"

#include <sys/stat.h>

#include <limits>

#include "cv/file_io.hpp"

namespace cv::runtimes {

// An error ends the listing, and the entries found until then are answered, in the order the
// system gives them.
std::vector<std::filesystem::path> folder_entries(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  const std::filesystem::directory_iterator end;
  while (!ec && it != end) {
    out.push_back(it->path());
    it.increment(ec);
  }
  return out;
}

bool path_exists(const std::filesystem::path& path) {
  struct stat st {};
  // stat follows links, so a link to nothing counts as absent.
  return ::stat(path.c_str(), &st) == 0;
}

bool is_file(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_real_folder(const std::filesystem::path& path) {
  struct stat st {};
  // lstat does not follow links, so a link to a folder is not a real one.
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::string> read_text_file(const std::filesystem::path& path) {
  // Only a regular file is read, so a pipe in its place does not wait for a writer.
  auto text = read_whole_file(path, std::numeric_limits<std::size_t>::max());
  if (!text) return std::nullopt;
  return std::move(*text);
}

// The lines are views into `text`, which must outlive them. A final LF adds no empty line, and a
// CR goes only before an LF: "a\r\nb\r" gives "a" and "b\r".
std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

bool fits_shell_quotes(std::string_view path) { return path.find_first_of("\"$`\\\n\r") == std::string_view::npos; }

std::optional<std::string> probe_var(const ProbeEnv& probe, std::string_view name) {
  const auto it = probe.vars.find(std::string(name));
  // A variable set to nothing counts as not set.
  if (it == probe.vars.end() || it->second.empty()) return std::nullopt;
  return it->second;
}

}  // namespace cv::runtimes
