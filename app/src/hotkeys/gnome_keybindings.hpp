// Hotkeys as GNOME custom keybindings, for GNOME under Wayland where no
// program may grab keys: each binding runs `corvantis toggle <target>`. The
// desktop is reached only through gsettings.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "cv/expected.hpp"
#include "cv/platform/accel.hpp"
#include "hotkeys/hotkeys.hpp"

namespace cv::app {

inline constexpr std::string_view kGnomeListSchema = "org.gnome.settings-daemon.plugins.media-keys";
inline constexpr std::string_view kGnomeListKey = "custom-keybindings";
inline constexpr std::string_view kGnomeEntrySchema = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
inline constexpr std::string_view kGnomePathPrefix =
    "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";

struct KeybindingEntry {
  std::string id;                    // the target word: "notes", "quick-note", ...
  std::string name;                  // "Corvantis: quick-note"
  std::vector<std::string> command;  // the executable, "toggle", the target word
  platform::Accel accel;
  // The entry's settings path: the prefix, "corvantis-", the id and "/".
  std::string path() const;
  friend bool operator==(const KeybindingEntry&, const KeybindingEntry&) = default;
};

// The path of the running executable, or why it cannot be had.
cv::expected<std::filesystem::path, std::string> running_executable();

std::vector<KeybindingEntry> gnome_keybinding_entries(std::span<const HotkeyBinding> bindings,
                                                      const std::filesystem::path& executable);

// Makes these entries the program's whole set of custom keybindings (none:
// removes them all); other programs' keybindings keep their place. The list
// is written last, so a failure on the way leaves it as it was.
cv::expected<void, std::string> gnome_set_keybindings(std::span<const KeybindingEntry> entries);

// The desktop's own shortcuts and the other custom keybindings that use this
// accelerator ("GNOME: switch to workspace 1", "Custom shortcut: Terminal");
// what gsettings cannot answer is passed over.
std::vector<std::string> gnome_keybinding_conflicts(const platform::Accel& accel);

}  // namespace cv::app
