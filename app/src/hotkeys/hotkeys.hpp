// The four global hotkeys: their bindings and defaults, the one-time upgrade
// of the old default set, the rules for changing one binding, the way this
// session can bind keys, registration and removal, and what a press does.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cv/core/error.hpp"
#include "cv/core/sqlite.hpp"
#include "cv/expected.hpp"
#include "cv/platform/accel.hpp"
#include "cv/platform/session.hpp"
#include "cv/records/hotkeys.hpp"
#include "cv/shell/services.hpp"
#include "kernel/app.hpp"
#include "kernel/module.hpp"
#include "kernel/state_guard.hpp"
#include "kernel/window_target.hpp"

namespace cv::app {

using records::HotkeyConfig;
using records::HotkeyStrategy;

// The hotkeys module's state: the bindings in force and the way this session binds keys.
struct HotkeysState final : ModuleState {
  HotkeysState(std::shared_ptr<AppState> shared, HotkeyStrategy chosen, HotkeyConfig at_start)
      : ModuleState(std::move(shared)), config(std::move(at_start)), strategy(chosen) {}

  Guarded<HotkeyConfig> config;
  // Chosen by start-up for the session; it never changes while the process runs.
  HotkeyStrategy strategy;
};

// The targets that have a hotkey, in the order they are always taken.
inline constexpr WindowTarget kHotkeyTargets[] = {WindowTarget::Notes, WindowTarget::QuickNote, WindowTarget::Clipboard,
                                                  WindowTarget::Ports};

// The target word, or none for a target without a hotkey: "notes", "quick-note", "clipboard", "ports".
std::optional<std::string_view> hotkey_target_name(WindowTarget target);

HotkeyConfig default_hotkeys();

// `HotkeyConfig { notes: "Super+Alt+N", quick_note: "", clipboard: ..., ports: ... }`, as the log shows it.
std::string debug_text(const HotkeyConfig& config);

// The stored bindings ("hotkeys"; the defaults are stored when there are
// none), the old Super+Shift defaults upgraded to Super+Alt. A stored value
// that cannot be read is logged and left as it is, and the defaults are used.
cv::expected<HotkeyConfig, core::CoreError> migrate_hotkeys(core::Connection& c);

// Why a binding is refused: the reason as a word for the pages, the target
// that holds it (for InUse), and the text for logs and command errors.
struct BindingRefusal {
  records::HotkeyRefusal reason;
  std::optional<WindowTarget> holder;
  std::string text;
};

// A copy of the configuration with one target's binding changed, or why not.
// A blank text clears the binding.
cv::expected<HotkeyConfig, BindingRefusal> change_binding(const HotkeyConfig& config, WindowTarget target,
                                                          std::string_view text);

// The same, with the refusal as its text.
cv::expected<HotkeyConfig, std::string> set_binding(const HotkeyConfig& config, WindowTarget target,
                                                    std::string_view text);

struct HotkeyBinding {
  WindowTarget target;
  platform::Accel accel;
  friend bool operator==(const HotkeyBinding&, const HotkeyBinding&) = default;
};

// The non-empty bindings in target order; the first that does not parse
// answers its error text. Stored values are not checked for a modifier.
cv::expected<std::vector<HotkeyBinding>, std::string> hotkey_bindings(const HotkeyConfig& config);

// The desktop list holds "gnome" ("ubuntu:gnome").
bool desktop_is_gnome(const platform::Session& session);
// X11: the shell's shortcut service; GNOME under Wayland: desktop keybindings;
// any other Wayland desktop: nothing the program can bind.
HotkeyStrategy choose_hotkey_strategy(const platform::Session& session);

// Why bindings could not be made: the text for logs and command errors, and the combination
// the desktop refused because another program holds it, which the pages name in their words.
struct HotkeyFailure {
  std::string text;
  std::optional<std::string> taken = std::nullopt;
};

// Makes exactly this configuration's bindings active. With the shortcut
// service a refused binding answers "{accel}: {reason}": those before it stay
// registered, later ones are not tried.
cv::expected<void, HotkeyFailure> register_hotkeys(App& app, HotkeyStrategy strategy, const HotkeyConfig& config);
// Removes the program's bindings; a failure is logged and answered.
cv::expected<void, std::string> unregister_hotkeys(App& app, HotkeyStrategy strategy);

// A word a shell reads back as `text`: the text itself when it holds only characters no shell
// treats specially, else in single quotes.
std::string shell_word(std::string_view text);

// The hotkeys as the pages show them. With Manual, also the command each target's shortcut
// runs (the executable, "toggle", the target word) and where this desktop binds commands.
records::HotkeysView hotkeys_view(const HotkeyConfig& config, HotkeyStrategy strategy, const platform::Session& session,
                                  std::string_view executable);

// A press toggles the target's window; a release does nothing.
void on_global_shortcut(App& app, WindowTarget target, shell::ShortcutState state);

}  // namespace cv::app
