/*
 * Takes the hotkeys from stored text to active bindings and handles the presses that come back.
 * migrate_hotkeys supplies the configuration at start-up, change_binding derives edited copies of
 * one, and hotkey_bindings parses the text for register_hotkeys, which applies it by the session's
 * strategy. unregister_hotkeys must be given the same strategy, because that decides which
 * mechanism is cleaned up. With the shortcut service a press arrives in on_global_shortcut, while
 * GNOME keybindings and manual ones run the executable with "toggle" and a target word.
 * Registering neither stores a configuration nor changes the module's state.
 */
#include "hotkeys/hotkeys.hpp"

#include <algorithm>

#include "cv/core/settings.hpp"
#include "cv/log.hpp"
#include "hotkeys/gnome_keybindings.hpp"
#include "hotkeys/module.hpp"
#include "kernel/links.hpp"
#include "kernel/state.hpp"

namespace cv::app {

namespace {

constexpr std::string_view kTarget = "corvantis_lib::hotkeys";
constexpr std::string_view kKey = "hotkeys";

// The member of a hotkey target's binding.
std::string HotkeyConfig::*binding_member(WindowTarget target) {
  switch (target) {
    case WindowTarget::QuickNote: return &HotkeyConfig::quick_note;
    case WindowTarget::Clipboard: return &HotkeyConfig::clipboard;
    case WindowTarget::Ports: return &HotkeyConfig::ports;
    // Notes shares this case with the targets that have no hotkey, so callers should pass only
    // members of kHotkeyTargets.
    default: return &HotkeyConfig::notes;
  }
}

// Empty text counts as blank too, since the search then finds nothing.
bool blank(std::string_view text) { return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

}  // namespace

// These words are also the argument of the toggle command and the id in a GNOME entry's path, so
// changing one changes both. Callers that take their targets from kHotkeyTargets dereference the
// answer unchecked, so a target added there needs a word here.
std::optional<std::string_view> hotkey_target_name(WindowTarget target) {
  switch (target) {
    case WindowTarget::Notes: return "notes";
    case WindowTarget::QuickNote: return "quick-note";
    case WindowTarget::Clipboard: return "clipboard";
    case WindowTarget::Ports: return "ports";
    default: return std::nullopt;
  }
}

// The values are positional and must follow the member order of HotkeyConfig. The empty second one
// leaves the quick note without a hotkey.
HotkeyConfig default_hotkeys() { return HotkeyConfig{"Super+Alt+N", "", "Super+Alt+V", "Super+Alt+P"}; }

std::string debug_text(const HotkeyConfig& config) {
  return "HotkeyConfig { notes: " + platform::quoted(config.notes) +
         ", quick_note: " + platform::quoted(config.quick_note) + ", clipboard: " + platform::quoted(config.clipboard) +
         ", ports: " + platform::quoted(config.ports) + " }";
}

cv::expected<HotkeyConfig, core::CoreError> migrate_hotkeys(core::Connection& c) {
  auto stored = core::get_setting<HotkeyConfig>(c, kKey);
  if (!stored) {
    // Only a value that fails to read as JSON falls back to the defaults; any other error, such as
    // one from the database, goes to the caller.
    if (!stored.error().is<core::CoreError::Json>()) return cv::unexpected(stored.error());
    // A value we cannot read must not make the program unstartable.
    log::warn(kTarget, "ignored unreadable setting", {{"key", kKey}, {"error", stored.error().text()}});
    return default_hotkeys();
  }
  // The outer result says whether the read worked, the inner optional whether anything was stored.
  if (!*stored) {
    if (auto r = core::set_setting(c, kKey, default_hotkeys()); !r) return cv::unexpected(r.error());
    return default_hotkeys();
  }
  HotkeyConfig config = std::move(**stored);
  // All three must still hold the old defaults. If notes was changed to "Ctrl+Alt+N", clipboard
  // and ports keep their Super+Shift bindings as well. The quick note is not looked at and keeps
  // its value. Once the new values are stored the test no longer matches, so the upgrade happens
  // once.
  if (config.notes == "Super+Shift+N" && config.clipboard == "Super+Shift+V" && config.ports == "Super+Shift+P") {
    config.notes = "Super+Alt+N";
    config.clipboard = "Super+Alt+V";
    config.ports = "Super+Alt+P";
    if (auto r = core::set_setting(c, kKey, config); !r) return cv::unexpected(r.error());
    log::info(kTarget, "hotkeys upgraded to Super+Alt defaults");
  }
  return config;
}

cv::expected<HotkeyConfig, BindingRefusal> change_binding(const HotkeyConfig& config, WindowTarget target,
                                                          std::string_view text) {
  using records::HotkeyRefusal;
  HotkeyConfig next = config;
  // Tested before parsing, so clearing a binding needs neither a modifier nor a free combination.
  if (blank(text)) {
    (next.*binding_member(target)).clear();
    return next;
  }
  auto accel = platform::Accel::parse(text);
  if (!accel) return cv::unexpected(BindingRefusal{HotkeyRefusal::Unreadable, std::nullopt, accel.error().text()});
  if (auto checked = platform::require_modifier(*accel); !checked)
    return cv::unexpected(BindingRefusal{HotkeyRefusal::NeedsModifier, std::nullopt, checked.error()});
  // The canonical text is what gets stored, which is why plain string equality is enough to find a
  // duplicate below.
  const std::string canonical = accel->canonical();
  for (WindowTarget other : kHotkeyTargets) {
    // The target itself is left out, so setting a binding to the value it already has succeeds. If
    // ports holds "Super+Alt+P" and notes asks for it, the refusal is InUse with ports as the
    // holder and the text "Super+Alt+P is already used for ports".
    if (other != target && config.*binding_member(other) == canonical)
      return cv::unexpected(BindingRefusal{
          HotkeyRefusal::InUse, other, canonical + " is already used for " + std::string(*hotkey_target_name(other))});
  }
  next.*binding_member(target) = canonical;
  return next;
}

cv::expected<HotkeyConfig, std::string> set_binding(const HotkeyConfig& config, WindowTarget target,
                                                    std::string_view text) {
  auto next = change_binding(config, target, text);
  if (!next) return cv::unexpected(std::move(next.error().text));
  return std::move(*next);
}

cv::expected<std::vector<HotkeyBinding>, std::string> hotkey_bindings(const HotkeyConfig& config) {
  std::vector<HotkeyBinding> bindings;
  for (WindowTarget target : kHotkeyTargets) {
    const std::string& text = config.*binding_member(target);
    // Empty text means no hotkey, so the result can be shorter than kHotkeyTargets: the defaults
    // give three bindings, for notes, clipboard and ports.
    if (text.empty()) continue;
    auto accel = platform::Accel::parse(text);
    if (!accel) return cv::unexpected(accel.error().text());
    bindings.push_back({target, std::move(*accel)});
  }
  return bindings;
}

bool desktop_is_gnome(const platform::Session& session) { return platform::desktop_is(session, "gnome"); }

std::string shell_word(std::string_view text) {
  // all_of is true for empty text, hence the separate test: an empty word has to become '' or the
  // shell would drop it.
  const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("/._-+,:@").find(c) != std::string_view::npos;
  });
  if (plain) return std::string(text);
  std::string quoted = "'";
  for (char c : text) {
    // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
    // and a new one opened: it's becomes 'it'\''s'.
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return quoted + "'";
}

records::HotkeysView hotkeys_view(const HotkeyConfig& config, HotkeyStrategy strategy, const platform::Session& session,
                                  std::string_view executable) {
  records::HotkeysView view{config, strategy, {}, records::ShortcutSettings::Unknown};
  // With the other strategies the program binds the keys itself, so the pages get no commands and
  // bind_in stays Unknown.
  if (strategy != HotkeyStrategy::Manual) return view;
  const std::string program = shell_word(executable);
  for (WindowTarget target : kHotkeyTargets) {
    const std::string word(*hotkey_target_name(target));
    view.commands.push_back({word, program + " toggle " + word});
  }
  if (platform::desktop_is(session, "kde")) view.bind_in = records::ShortcutSettings::Kde;
  return view;
}

HotkeyStrategy choose_hotkey_strategy(const platform::Session& session) {
  // Tested first, so GNOME under X11 gets the shortcut service and not desktop keybindings.
  if (!session.wayland) return HotkeyStrategy::Plugin;
  return desktop_is_gnome(session) ? HotkeyStrategy::GnomeKeybinding : HotkeyStrategy::Manual;
}

cv::expected<void, HotkeyFailure> register_hotkeys(App& app, HotkeyStrategy strategy, const HotkeyConfig& config) {
  const auto failed = [](std::string text) { return cv::unexpected(HotkeyFailure{std::move(text)}); };
  // Parsed before anything is touched: text that does not parse fails here while the earlier
  // registrations are still active.
  auto bindings = hotkey_bindings(config);
  if (!bindings) return failed(std::move(bindings.error()));
  switch (strategy) {
    case HotkeyStrategy::Plugin: {
      shell::GlobalShortcuts* shortcuts = app.shell().global_shortcuts();
      if (!shortcuts) return failed("the global shortcut service is not running");
      // Cleared first, so that a combination kept from the previous configuration does not collide
      // with the program's own registration, and dropped ones do not linger.
      if (auto cleared = shortcuts->unregister_all(); !cleared) return failed(cleared.error().text());
      for (const auto& b : *bindings) {
        const std::string canonical = b.accel.canonical();
        // The callback holds a reference to the app, which must therefore outlive the
        // registration. The target is copied, because b ends with the loop.
        auto added = shortcuts->register_shortcut(
            canonical, [&app, target = b.target](shell::ShortcutState s) { on_global_shortcut(app, target, s); });
        if (!added) {
          // The combinations are canonical and registered once each, so a refusal is another
          // program's grab.
          std::optional<std::string> taken;
          // Filled only for a refusal by the desktop; other errors carry just their text, so no
          // other program is blamed for them.
          if (added.error().kind == shell::ErrorKind::shortcut_refused) taken = canonical;
          return cv::unexpected(HotkeyFailure{canonical + ": " + added.error().text(), std::move(taken)});
        }
      }
      return {};
    }
    case HotkeyStrategy::GnomeKeybinding: {
      auto exe = running_executable();
      if (!exe) return failed(std::move(exe.error()));
      // Without bindings the entry list is empty, which removes the program's keybindings from the
      // desktop.
      if (auto set = gnome_set_keybindings(gnome_keybinding_entries(*bindings, *exe)); !set)
        return failed(std::move(set.error()));
      return {};
    }
    // Counts as success: there is nothing to register, and the user binds the commands that
    // hotkeys_view lists.
    case HotkeyStrategy::Manual:
      log::warn(kTarget, "no global hotkey mechanism for this session; bind `corvantis toggle <target>` manually");
      return {};
  }
  return {};
}

cv::expected<void, std::string> unregister_hotkeys(App& app, HotkeyStrategy strategy) {
  // Starts out as success, which stays the answer for Manual and when the shortcut service is not
  // running.
  cv::expected<void, std::string> done;
  switch (strategy) {
    case HotkeyStrategy::Plugin:
      if (shell::GlobalShortcuts* shortcuts = app.shell().global_shortcuts()) {
        if (auto r = shortcuts->unregister_all(); !r) done = cv::unexpected(r.error().text());
      }
      break;
    // An empty set resets the program's listed entries and leaves the foreign ones in the list.
    case HotkeyStrategy::GnomeKeybinding: done = gnome_set_keybindings({}); break;
    case HotkeyStrategy::Manual: break;
  }
  if (!done) log::warn(kTarget, "failed to unregister hotkeys", {{"error", done.error()}});
  return done;
}

void HotkeysModule::start() {
  // Start-up's own report, under start-up's target.
  if (auto registered = register_hotkeys(app_, state().strategy, state().config.get()); !registered)
    log::error("corvantis_lib", "hotkey registration failed", {{"error", registered.error().text}});
}

void on_global_shortcut(App& app, WindowTarget target, shell::ShortcutState state) {
  // The service reports the release as well; acting on it would toggle the window a second time
  // and undo the press.
  if (state != shell::ShortcutState::pressed) return;
  // A press that shows nothing is then told apart from one that never reached the program.
  log::debug(kTarget, "hotkey pressed", {{"target", hotkey_target_name(target).value_or("")}});
  app.links().toggle_window(target, wall_time_ms(app));
}

}  // namespace cv::app
