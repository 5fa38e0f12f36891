// Records of the global hotkeys: the bindings, how they are bound and the check of a new one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cv/json/codec.hpp"

namespace cv::records {

// How the global hotkeys are bound; the enumerator names are also the texts.
enum class HotkeyStrategy : std::uint8_t { Plugin = 0, GnomeKeybinding = 1, Manual = 2 };

// The bindings in force, each an accelerator in canonical text or empty for
// no hotkey. A default-constructed value holds the default bindings.
struct HotkeyConfig {
  std::string notes = "Super+Alt+N";
  std::string quick_note;
  std::string clipboard = "Super+Alt+V";
  std::string ports = "Super+Alt+P";
  friend bool operator==(const HotkeyConfig&, const HotkeyConfig&) = default;
};

// Where the user binds a command to keys on this desktop, when the program binds none itself.
enum class ShortcutSettings : std::uint8_t { Kde, Unknown };

// The command line that toggles one target, as a desktop's shortcut runs it.
struct HotkeyCommand {
  std::string target;  // "notes", "quick-note", "clipboard", "ports"
  std::string command;
};

struct HotkeysView {
  HotkeyConfig config;
  HotkeyStrategy strategy = HotkeyStrategy::Plugin;
  // Only for Manual: each target's command, and where to bind it.
  std::vector<HotkeyCommand> commands;
  ShortcutSettings bind_in = ShortcutSettings::Unknown;
};

// Why a combination cannot be bound, as a word the pages put into their own language: the text
// is no accelerator, it has none of Ctrl, Alt and Super, or another target holds it.
enum class HotkeyRefusal { Unreadable, NeedsModifier, InUse };

struct HotkeyCheck {
  std::string normalized;
  std::optional<std::string> error;
  std::vector<std::string> conflicts;
  bool input_method_warning = false;
  std::optional<HotkeyRefusal> refusal;
  // The target word of the binding that holds it, for InUse.
  std::optional<std::string> used_by;
};

}  // namespace cv::records

CV_JSON_ENUM(cv::records::HotkeyRefusal, {records::HotkeyRefusal::Unreadable, "unreadable"},
             {records::HotkeyRefusal::NeedsModifier, "needs_modifier"}, {records::HotkeyRefusal::InUse, "in_use"});
CV_JSON_ENUM(cv::records::HotkeyStrategy, {records::HotkeyStrategy::Plugin, "Plugin"},
             {records::HotkeyStrategy::GnomeKeybinding, "GnomeKeybinding"},
             {records::HotkeyStrategy::Manual, "Manual"});
CV_JSON_RECORD(cv::records::HotkeyConfig, field("notes", &records::HotkeyConfig::notes),
               defaulted("quickNote", &records::HotkeyConfig::quick_note),
               field("clipboard", &records::HotkeyConfig::clipboard), field("ports", &records::HotkeyConfig::ports));
CV_JSON_ENUM(cv::records::ShortcutSettings, {records::ShortcutSettings::Kde, "kde"},
             {records::ShortcutSettings::Unknown, "unknown"});
CV_JSON_RECORD(cv::records::HotkeyCommand, field("target", &records::HotkeyCommand::target),
               field("command", &records::HotkeyCommand::command));
CV_JSON_RECORD(cv::records::HotkeysView, field("config", &records::HotkeysView::config),
               field("strategy", &records::HotkeysView::strategy), field("commands", &records::HotkeysView::commands),
               field("bindIn", &records::HotkeysView::bind_in));
CV_JSON_RECORD(cv::records::HotkeyCheck, field("normalized", &records::HotkeyCheck::normalized),
               field("error", &records::HotkeyCheck::error), field("conflicts", &records::HotkeyCheck::conflicts),
               field("inputMethodWarning", &records::HotkeyCheck::input_method_warning),
               field("refusal", &records::HotkeyCheck::refusal), field("usedBy", &records::HotkeyCheck::used_by));
