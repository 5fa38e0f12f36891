// The repair of the user PATH: which of a manager's folders are missing, where
// they go, the change with a backup of the value before it, and its undo. What
// apply chose is recorded in "added.txt" of the backup folder, so that undo
// takes out those folders and nothing the user had before or added since.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cv/platform/user_path_store.hpp"
#include "cv/runtimes/error.hpp"

namespace cv::runtimes {

inline constexpr std::string_view kAddedListName = "added.txt";

struct PathPlan {
  std::string text;                 // the current text, byte for byte, when nothing is missing
  std::vector<std::string> chosen;  // the folders put in front, as given
};

// Folders whose key (`path_key`) is not among the current entries' keys, each
// key once, go in front of the current text in the order given, the current
// text losing its leading and trailing separators.
PathPlan plan_user_path(std::string_view current, const std::vector<std::string>& folders);

// <home>/.config/corvantis/path, whatever XDG_CONFIG_HOME says.
std::filesystem::path path_backup_dir(const std::filesystem::path& home);

// The folders recorded in "added.txt"; a missing or unreadable file is none.
std::vector<std::string> read_added_list(const std::filesystem::path& backup_dir);

// Puts the missing folders in front of the stored value, after writing the
// value as it was to "path-before-<stamp>.txt" (never replacing an earlier
// backup), records the folders it chose and tells running programs. Answers
// the backup written, none when nothing was missing: then nothing is written.
Result<std::optional<std::filesystem::path>> apply_user_path(platform::UserPathStore& store,
                                                             const std::filesystem::path& home,
                                                             const std::vector<std::string>& folders,
                                                             std::string_view stamp);

// Takes the recorded folders among `folders` (all of them for none) out of
// the current value (after a backup of it) and forgets them; the others stay
// recorded. False, with nothing touched, when none of them is recorded.
Result<bool> undo_user_path(platform::UserPathStore& store, const std::filesystem::path& home, std::string_view stamp,
                            const std::optional<std::vector<std::string>>& folders = std::nullopt);

// The recorded folders among `folders`, in the record's order.
std::vector<std::string> added_among(const std::vector<std::string>& added, const std::vector<std::string>& folders);

}  // namespace cv::runtimes
