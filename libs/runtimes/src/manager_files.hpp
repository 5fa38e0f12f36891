// How the back ends read what the version managers leave on disk. Nothing
// here fails: to every back end a file or folder it cannot read simply
// means "not there".
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cv/runtimes/probe.hpp"

namespace cv::runtimes {

// The entries of `folder`, "." and ".." left out, in listing order; empty
// when it cannot be listed.
std::vector<std::filesystem::path> folder_entries(const std::filesystem::path& folder);

// Whether something at `path` can be examined, links followed.
bool path_exists(const std::filesystem::path& path);
// Whether `path` is a regular file, links followed (a folder does not count).
bool is_file(const std::filesystem::path& path);
// Whether `path` is a folder itself, not a link to one.
bool is_real_folder(const std::filesystem::path& path);

// The whole content of the regular file at `path` (links followed); none
// when it cannot be read or is no regular file, so a folder or a pipe of
// that name never blocks or fails the reader.
std::optional<std::string> read_text_file(const std::filesystem::path& path);

// The lines of `text`: split at LF, one CR before it dropped.
std::vector<std::string_view> text_lines(std::string_view text);

// Whether a path can stand between double quotes in a shell start-up line
// and mean itself: it holds none of '"', '$', '`', '\' and no line break.
bool fits_shell_quotes(std::string_view path);

// The variable as the probe saw it, when it was set and not empty.
std::optional<std::string> probe_var(const ProbeEnv& probe, std::string_view name);

}  // namespace cv::runtimes
