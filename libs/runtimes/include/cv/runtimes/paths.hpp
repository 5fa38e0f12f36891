// How the runtimes manager compares paths and search-path entries. These are
// the rules of this platform: bytes compared exactly, no case folding, "/"
// the only separator ("\" is an ordinary character) and ":" between the
// entries of a search path.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace cv::runtimes {

inline constexpr char kPathListSeparator = ':';

// The comparison text of a path: here the path itself.
std::string normalize_path(std::string_view path);
// The same without trailing separators.
std::string normalize_dir(std::string_view path);

// Whether `path` is `folder` or lies inside it; trailing separators of the
// folder do not count. "/a/.cargo2" is not inside "/a/.cargo".
bool path_under(std::string_view path, std::string_view folder);
// Whether two folder texts name the same folder, trailing separators aside.
bool same_dir(std::string_view a, std::string_view b);

// The comparison key of a search-path entry: without blanks at its ends and
// without trailing separators.
std::string path_key(std::string_view entry);
// `value` (entries separated by ":") without its blank entries and without
// those whose key is one of the folders' keys; kept entries stay as written.
std::string remove_path_dirs(std::string_view value, const std::vector<std::string>& folders);

// A path as the pages and shell lines show it: its bytes as UTF-8, ill-formed
// parts replaced by U+FFFD.
std::string display_path(const std::filesystem::path& path);

}  // namespace cv::runtimes
