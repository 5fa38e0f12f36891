/*
 * Keeps the user's extra PATH folders in a single generated environment.d file whose assignment
 * puts them in front of the PATH already there. Reading cuts the folders out from between a fixed
 * prefix and suffix, and answers EINVAL for a file of any other shape. Writing reads first, so a
 * file that does not parse stops it before anything changes; then an empty text removes the file,
 * and other text replaces it through a temporary file and a rename. Failures travel as errno
 * numbers.
 */
#include "cv/platform/linux/environment_file_path_store.hpp"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <system_error>

#include "cv/file_io.hpp"
#include "cv/utf8.hpp"

namespace cv::platform::linux_desktop {

namespace {

constexpr std::string_view kPrefix = "PATH=";
// Expands to a colon and the old PATH only when PATH is set and not empty, so an unset PATH leaves
// no empty entry at the end.
constexpr std::string_view kSuffix = "${PATH:+:$PATH}";
constexpr std::string_view kComment =
    "# Written by Corvantis (Runtimes): version manager folders in front of PATH for programs started after login.";

bool entry_char_refused(char c) { return c == '$' || c == '\\' || c == '"' || c == '\n' || c == '\r' || c == '\0'; }

bool entries_writable(std::string_view text) {
  for (const char c : text)
    if (entry_char_refused(c)) return false;
  // An empty entry is the current folder to every shell.
  return !text.starts_with(':') && !text.ends_with(':') && text.find("::") == std::string_view::npos;
}

}  // namespace

std::filesystem::path user_path_file(const std::filesystem::path& home, std::string_view xdg_config_home) {
  const std::filesystem::path config = xdg_config_home.empty() ? home / ".config"
                                                               : std::filesystem::path(xdg_config_home);
  return config / "environment.d" / kUserPathFileName;
}

cv::expected<std::string, int> parse_user_path_file(std::string_view text) {
  std::optional<std::string> entries;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    const std::string_view line = text.substr(0, lf);
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    if (line.empty() || line.starts_with('#')) continue;
    // Refuses a second assignment as well as a foreign line. The size test keeps the subtraction
    // below from wrapping.
    if (entries || !line.starts_with(kPrefix) || !line.ends_with(kSuffix) ||
        line.size() < kPrefix.size() + kSuffix.size())
      return cv::unexpected(EINVAL);
    // `PATH=/a/bin:/b/bin${PATH:+:$PATH}` gives `/a/bin:/b/bin`.
    const std::string_view middle = line.substr(kPrefix.size(), line.size() - kPrefix.size() - kSuffix.size());
    if (!middle.empty() && !entries_writable(middle)) return cv::unexpected(EINVAL);
    entries = std::string(middle);
  }
  return entries.value_or(std::string());
}

cv::expected<UserPathValue, int> EnvironmentFilePathStore::read() {
  auto bytes = read_whole_file(file_);
  if (!bytes) {
    // A missing file is an empty value and no error, which also lets write() create the first one.
    if (bytes.error() == std::errc::no_such_file_or_directory) return UserPathValue{};
    return cv::unexpected(bytes.error().value());
  }
  auto entries = parse_user_path_file(*bytes);
  if (!entries) return cv::unexpected(entries.error());
  return UserPathValue{std::move(*entries), UserPathKind::Expandable};
}

cv::expected<void, int> EnvironmentFilePathStore::write(std::string_view text, UserPathKind) {
  if (!text.empty() && !entries_writable(text)) return cv::unexpected(EINVAL);
  // Somebody's own file in our name is left as it is.
  auto present = read();
  if (!present) return cv::unexpected(present.error());
  if (text.empty()) {
    if (std::remove(file_.c_str()) != 0 && errno != ENOENT) return cv::unexpected(errno);
    return {};
  }
  std::error_code e;
  std::filesystem::create_directories(file_.parent_path(), e);
  if (e) return cv::unexpected(e.value());
  std::string content(kComment);
  content += '\n';
  content += kPrefix;
  content += text;
  content += kSuffix;
  content += '\n';
  // The temporary file lies in the same folder, so the rename stays within one file system and
  // readers see either the old content or the new.
  std::filesystem::path temporary = file_;
  temporary += ".corvantis-tmp";
  if (const auto written = write_whole_file(temporary, content)) return cv::unexpected(written.value());
  if (std::rename(temporary.c_str(), file_.c_str()) != 0) {
    // Saved first, because the remove below may change errno.
    const int code = errno;
    (void)std::remove(temporary.c_str());
    return cv::unexpected(code);
  }
  return {};
}

std::string EnvironmentFilePathStore::display_name() const { return utf8::replace_invalid(file_.native()); }

}  // namespace cv::platform::linux_desktop
