/*
 * Writes the program's hotkeys as GNOME custom keybindings through gsettings, and looks up which
 * other shortcuts already use an accelerator. Bindings become entries in gnome_keybinding_entries,
 * and gnome_set_keybindings stores those entries and then the desktop's list of paths. Both the
 * writing and the conflict search tell the program's entries from foreign ones by the path alone,
 * through is_own_path. Failures travel back as text, except in the conflict search, which answers
 * with whatever it could read.
 */
#include "hotkeys/gnome_keybindings.hpp"

#include <algorithm>

#include "cv/platform/gsettings.hpp"
#include "cv/utf8.hpp"

namespace cv::app {

namespace {

// Marks an entry as the program's: the id "notes" gives a path ending in
// "custom-keybindings/corvantis-notes/". Entries stored under a different prefix would count as
// foreign, so they would be kept in the list and reported as conflicts.
constexpr std::string_view kOwnPrefix = "corvantis-";

constexpr std::string_view kBuiltInSchemas[] = {"org.gnome.desktop.wm.keybindings", "org.gnome.shell.keybindings",
                                                "org.gnome.mutter.keybindings", "org.gnome.mutter.wayland.keybindings",
                                                "org.gnome.settings-daemon.plugins.media-keys"};

bool is_own_path(std::string_view path) {
  return path.starts_with(kGnomePathPrefix) && path.substr(kGnomePathPrefix.size()).starts_with(kOwnPrefix);
}

// The entry schema has no fixed path, so gsettings needs "schema:path" to know which entry is
// meant.
std::string entry_schema(std::string_view path) { return std::string(kGnomeEntrySchema) + ":" + std::string(path); }

cv::expected<std::vector<std::string>, std::string> listed_paths() {
  auto listed = platform::gsettings_get(kGnomeListSchema, kGnomeListKey);
  if (!listed) return cv::unexpected(std::move(listed.error()));
  return platform::parse_gsettings_list(*listed);
}

// The value may hold one quoted string or a list of them. Parsed accelerators are compared, not
// text, and a string that does not parse matches nothing.
bool names_accel(std::string_view value, const platform::Accel& accel) {
  for (const auto& s : platform::quoted_strings(value)) {
    if (platform::parse_gnome_accel(s) == accel) return true;
  }
  return false;
}

}  // namespace

std::string KeybindingEntry::path() const { return std::string(kGnomePathPrefix) + std::string(kOwnPrefix) + id + "/"; }

cv::expected<std::filesystem::path, std::string> running_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return cv::unexpected("cannot find the running executable: " + ec.message());
  return path;
}

std::vector<KeybindingEntry> gnome_keybinding_entries(std::span<const HotkeyBinding> bindings,
                                                      const std::filesystem::path& executable) {
  std::vector<KeybindingEntry> entries;
  // A Linux path may hold any bytes, but a settings string must be valid UTF-8.
  const std::string exe = utf8::replace_invalid(executable.native());
  for (const auto& b : bindings) {
    // Dereferenced unchecked: each binding's target must be one that hotkey_target_name has a word
    // for, as those from hotkey_bindings are.
    const std::string id(*hotkey_target_name(b.target));
    entries.push_back({id, "Corvantis: " + id, {exe, "toggle", id}, b.accel});
  }
  return entries;
}

cv::expected<void, std::string> gnome_set_keybindings(std::span<const KeybindingEntry> entries) {
  auto listed = listed_paths();
  if (!listed) return cv::unexpected(std::move(listed.error()));
  std::vector<std::string> wanted;
  for (const auto& e : entries) wanted.push_back(e.path());

  // If the list holds corvantis-notes and corvantis-ports and only notes is wanted, ports is reset
  // here and notes is overwritten below. With no entries, every listed path of the program is
  // reset.
  for (const auto& path : *listed) {
    if (!is_own_path(path) || std::ranges::find(wanted, path) != wanted.end()) continue;
    if (auto r = platform::gsettings_reset_recursively(entry_schema(path)); !r) return r;
  }
  for (const auto& e : entries) {
    const std::string schema = entry_schema(e.path());
    if (auto r = platform::gsettings_set(schema, "name", platform::gvariant_quote(e.name)); !r) return r;
    if (auto r = platform::gsettings_set(schema, "command", platform::gvariant_quote(platform::shell_join(e.command)));
        !r)
      return r;
    if (auto r = platform::gsettings_set(schema, "binding",
                                         platform::gvariant_quote(platform::gnome_accel_text(e.accel)));
        !r)
      return r;
  }
  // Foreign paths keep their order and the program's go to the end: custom0, corvantis-notes,
  // custom1 becomes custom0, custom1, corvantis-notes.
  std::vector<std::string> list;
  for (const auto& path : *listed)
    if (!is_own_path(path)) list.push_back(path);
  list.insert(list.end(), wanted.begin(), wanted.end());
  return platform::gsettings_set(kGnomeListSchema, kGnomeListKey, platform::gvariant_list(list));
}

std::vector<std::string> gnome_keybinding_conflicts(const platform::Accel& accel) {
  std::vector<std::string> found;
  for (std::string_view schema : kBuiltInSchemas) {
    auto listing = platform::gsettings_list_recursively(schema);
    if (!listing) continue;
    std::string_view rest = *listing;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      // After a last line without a newline, end is npos and end + 1 wraps to 0, so without this
      // case the loop would start over from the same text.
      rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
      if (line.ends_with('\r')) line.remove_suffix(1);
      // schema, blank, key, blank, value
      const std::size_t first = line.find(' ');
      if (first == std::string_view::npos) continue;
      // Only the first two blanks split the line, since the value may hold blanks itself. A line
      // with the key switch-to-workspace-1 is reported as "GNOME: switch to workspace 1".
      const std::size_t second = line.find(' ', first + 1);
      if (second == std::string_view::npos) continue;
      if (!names_accel(line.substr(second + 1), accel)) continue;
      std::string key(line.substr(first + 1, second - first - 1));
      std::ranges::replace(key, '-', ' ');
      found.push_back("GNOME: " + key);
    }
  }
  auto listed = listed_paths();
  if (!listed) return found;
  for (const auto& path : *listed) {
    // Otherwise a hotkey that is already in force would be reported as a conflict with itself.
    if (is_own_path(path)) continue;
    const std::string schema = entry_schema(path);
    if (!names_accel(platform::gsettings_get(schema, "binding").value_or(""), accel)) continue;
    const auto names = platform::quoted_strings(platform::gsettings_get(schema, "name").value_or(""));
    found.push_back("Custom shortcut: " + (names.empty() ? path : names.front()));
  }
  return found;
}

}  // namespace cv::app
