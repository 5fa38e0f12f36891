/*
 * Adds folders to the user's stored PATH and takes them out again. plan_user_path works out the
 * new text without touching anything; apply_user_path backs up the old text, writes the new one
 * and notes the added folders in a list file. undo_user_path works from that list, so it removes
 * what was added here and not what the user had before. Both changes go in the order backup,
 * store, list, broadcast.
 */
#include "cv/runtimes/user_path.hpp"

#include <algorithm>
#include <cerrno>

#include "backup_file.hpp"
#include "cv/file_io.hpp"
#include "cv/runtimes/paths.hpp"
#include "line_rules.hpp"

namespace cv::runtimes {

namespace {

// The store's name and the cause in words, with its word for the pages: EINVAL is the record's
// own refusal (`refused`) of what it holds or was given, anything else the system's failure.
RuntimesError store_failed(const platform::UserPathStore& store, std::string_view doing, int code,
                           std::string_view invalid, Refusal refused) {
  const std::string cause = code == EINVAL ? std::string(invalid) : std::generic_category().message(code);
  RuntimesError::Internal failed{"cannot " + std::string(doing) + " " + store.display_name() + ": " + cause +
                                 " (error " + std::to_string(code) + ")"};
  if (code == EINVAL) {
    failed.refusal = refused;
    failed.values = {{"file", store.display_name()}};
  } else {
    failed.refusal = system_cause(std::error_code(code, std::generic_category()));
  }
  return failed;
}
RuntimesError read_failed(const platform::UserPathStore& store, int code) {
  return store_failed(store, "read", code, "it holds more than the one PATH line Corvantis writes, so it is left alone",
                      Refusal::ForeignPathRecord);
}
RuntimesError write_failed(const platform::UserPathStore& store, int code) {
  return store_failed(store, "write", code,
                      "a folder holds a character the record cannot carry ('$', '\\', '\"', ':' or a line break)",
                      Refusal::UnsafePathFolder);
}

// Both sides must come from path_key; a raw folder would miss entries that differ just in
// spelling.
bool listed(const std::vector<std::string>& keys, const std::string& key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

Result<std::filesystem::path> back_up(const std::filesystem::path& dir, std::string_view text, std::string_view stamp) {
  return write_backup_file(dir, "path-before-", stamp, ".txt", text);
}

}  // namespace

// Folders not yet present go in front, in the order given. With ':' as separator, "/usr/bin:/a"
// and the folders /a, /b, /b give the chosen /b and the text "/b:/usr/bin:/a".
PathPlan plan_user_path(std::string_view current, const std::vector<std::string>& folders) {
  std::vector<std::string> present;
  for (std::string_view rest = current;;) {
    const std::size_t sep = rest.find(kPathListSeparator);
    present.push_back(path_key(rest.substr(0, sep)));
    if (sep == std::string_view::npos) break;
    rest.remove_prefix(sep + 1);
  }
  PathPlan plan;
  std::vector<std::string> chosen_keys;
  for (const auto& folder : folders) {
    std::string key = path_key(folder);
    if (listed(present, key) || listed(chosen_keys, key)) continue;
    chosen_keys.push_back(std::move(key));
    plan.chosen.push_back(folder);
  }
  // The text goes back untouched, stray separators included, since apply_user_path sees from its
  // equality that there is nothing to write.
  if (plan.chosen.empty()) {
    plan.text = std::string(current);
    return plan;
  }
  // Outer separators go, or joining would leave an empty entry: ":/usr/bin:" with /b becomes
  // "/b:/usr/bin". Empty entries in the middle stay.
  std::string_view kept = current;
  while (kept.starts_with(kPathListSeparator)) kept.remove_prefix(1);
  while (kept.ends_with(kPathListSeparator)) kept.remove_suffix(1);
  for (const auto& folder : plan.chosen) {
    if (!plan.text.empty()) plan.text += kPathListSeparator;
    plan.text += folder;
  }
  if (!kept.empty()) {
    plan.text += kPathListSeparator;
    plan.text += kept;
  }
  return plan;
}

std::filesystem::path path_backup_dir(const std::filesystem::path& home) {
  return home / ".config" / "corvantis" / "path";
}

// A list that is missing or cannot be read counts as empty, as before the first folder was added.
std::vector<std::string> read_added_list(const std::filesystem::path& backup_dir) {
  auto text = read_whole_file(backup_dir / kAddedListName);
  if (!text) return {};
  return added_folders(*text);
}

// Gives the path of the backup, or nothing when the folders were present already; then no backup
// is made and no broadcast sent.
Result<std::optional<std::filesystem::path>> apply_user_path(platform::UserPathStore& store,
                                                             const std::filesystem::path& home,
                                                             const std::vector<std::string>& folders,
                                                             std::string_view stamp) {
  auto current = store.read();
  if (!current) return cv::unexpected(read_failed(store, current.error()));
  const PathPlan plan = plan_user_path(current->text, folders);
  if (plan.text == current->text) return std::nullopt;
  // A folder holding the separator would become two entries.
  for (const auto& folder : plan.chosen)
    if (folder.find(kPathListSeparator) != std::string::npos) return cv::unexpected(write_failed(store, EINVAL));

  const std::filesystem::path dir = path_backup_dir(home);
  std::error_code e;
  std::filesystem::create_directories(dir, e);
  if (e) return cv::unexpected(io_error_to_runtimes(e));
  // Before the write, so that a failed backup leaves the stored PATH as it was.
  auto backup = back_up(dir, current->text, stamp);
  if (!backup) return cv::unexpected(std::move(backup.error()));
  // The kind that was read goes back with the text, so the record keeps it.
  if (auto written = store.write(plan.text, current->kind); !written)
    return cv::unexpected(write_failed(store, written.error()));

  // Extended once the store has taken the new text, so a refused write adds no folder to the list.
  // Earlier entries stay, and a folder already listed under the same key is not repeated.
  auto list = read_added_list(dir);
  std::vector<std::string> keys;
  for (const auto& f : list) keys.push_back(path_key(f));
  for (const auto& folder : plan.chosen) {
    std::string key = path_key(folder);
    if (listed(keys, key)) continue;
    keys.push_back(std::move(key));
    list.push_back(folder);
  }
  std::filesystem::create_directories(dir, e);
  if (e) return cv::unexpected(io_error_to_runtimes(e));
  std::string text;
  for (const auto& f : list) text += f + "\n";
  if (const auto written = write_whole_file(dir / kAddedListName, text))
    return cv::unexpected(io_error_to_runtimes(written));
  store.broadcast();
  return std::optional<std::filesystem::path>(std::move(*backup));
}

// Compares by key but returns the recorded spelling, in recorded order; undo_user_path needs that
// for its exact comparison with the list.
std::vector<std::string> added_among(const std::vector<std::string>& added, const std::vector<std::string>& folders) {
  std::vector<std::string> keys;
  for (const auto& f : folders) keys.push_back(path_key(f));
  std::vector<std::string> out;
  for (const auto& a : added)
    if (listed(keys, path_key(a))) out.push_back(a);
  return out;
}

// Without `folders` it takes back the whole list, otherwise the recorded ones among them. False
// means there was nothing to take back, and the store is not even read.
Result<bool> undo_user_path(platform::UserPathStore& store, const std::filesystem::path& home, std::string_view stamp,
                            const std::optional<std::vector<std::string>>& folders) {
  const std::filesystem::path dir = path_backup_dir(home);
  const auto recorded = read_added_list(dir);
  const auto list = folders ? added_among(recorded, *folders) : recorded;
  if (list.empty()) return false;
  // What remains for the list file. If /a and /b are recorded and /a is taken back, this is the
  // single line "/b".
  std::string kept;
  for (const auto& f : recorded)
    if (std::find(list.begin(), list.end(), f) == list.end()) kept += f + "\n";
  auto current = store.read();
  if (!current) return cv::unexpected(read_failed(store, current.error()));
  auto backup = back_up(dir, current->text, stamp);
  if (!backup) return cv::unexpected(std::move(backup.error()));
  // The list changes after this write, so if the store refuses, the folders are still recorded and
  // the undo can be tried again.
  if (auto written = store.write(remove_path_dirs(current->text, list), current->kind); !written)
    return cv::unexpected(write_failed(store, written.error()));
  // With nothing left the file goes; read_added_list takes a missing one as an empty list.
  if (kept.empty()) {
    std::error_code ignored;
    std::filesystem::remove(dir / kAddedListName, ignored);
  } else if (const auto written = write_whole_file(dir / kAddedListName, kept)) {
    return cv::unexpected(io_error_to_runtimes(written));
  }
  store.broadcast();
  return true;
}

}  // namespace cv::runtimes
