/*
 * Answers the page's hotkey commands and keeps three things in step: the registered key bindings,
 * the stored setting and the configuration in memory. Setting and resetting both end in
 * apply_hotkeys, which changes the three in a fixed order and puts the old bindings back on
 * failure. Checking only tries a combination out, while suspending and resuming touch the
 * registration alone. Each function returns its failure as a CommandError, which the dispatcher
 * sends to the page.
 */
#include "hotkeys/commands.hpp"
#include "cv/core/settings.hpp"
#include "cv/log.hpp"
#include "cv/utf8.hpp"
#include "hotkeys/gnome_keybindings.hpp"
#include "hotkeys/hotkeys.hpp"
#include "hotkeys/module.hpp"
#include "kernel/state.hpp"

namespace cv::app {

namespace {

constexpr std::string_view kTarget = "corvantis_lib::commands::hotkeys";

CommandResult<WindowTarget> hotkey_target(std::string_view word) {
  // Two tests are needed: a word can parse as a window target that has no hotkey name, and such a
  // target is refused like an unknown word.
  const auto target = parse_target(word);
  if (!target || !hotkey_target_name(*target)) {
    return fail_with(ErrorCode::invalid, "unknown hotkey target " + std::string(word));
  }
  return *target;
}

// For commands that take only the App handle and so look the state up themselves. The state can
// still be null during start-up, which becomes an error here instead of a null dereference.
CommandResult<HotkeysState*> managed_state(App& app) {
  if (HotkeysState* hotkeys = app.state_of<HotkeysState>()) return hotkeys;
  return fail_with(ErrorCode::internal, "the application state is not ready");
}

// After a failed change the previous bindings go back in, so that what is
// registered, the state and the stored value keep agreeing.
void restore(App& app, HotkeysState& state, const HotkeyConfig& previous) {
  // A failure here is only logged, because the caller is already returning the error that made the
  // restore necessary.
  if (auto back = register_hotkeys(app, state.strategy, previous); !back)
    log::warn(kTarget, "failed to restore hotkeys", {{"error", back.error().text}});
}

// A combination another program holds is named in the user's words.
CommandError hotkey_error(HotkeyFailure failure) {
  if (failure.taken)
    return command_error(ErrorCode::hotkey, std::move(failure.text), "hotkey_taken", {{"accel", *failure.taken}});
  return command_error(ErrorCode::hotkey, std::move(failure.text));
}

}  // namespace

// Registration comes first because it is the step another program's hold on a key can defeat;
// nothing has been stored by then. Storing follows, and the state in memory changes last, so a
// failure at either earlier step needs only the old bindings registered again.
CommandResult<HotkeyConfig> apply_hotkeys(App& app, HotkeysState& state, const HotkeyConfig& next) {
  const HotkeyConfig previous = state.config.get();
  if (auto registered = register_hotkeys(app, state.strategy, next); !registered) {
    restore(app, state, previous);
    return cv::unexpected(hotkey_error(std::move(registered.error())));
  }
  // The lambda bounds the guard's life: the database connection is released before restore or the
  // state update runs.
  auto stored = [&]() -> core::Result<void> {
    auto guard = core::lock_connection(state.shared().db);
    if (!guard) return cv::unexpected(guard.error());
    return core::set_setting(guard->connection(), "hotkeys", next);
  }();
  if (!stored) {
    restore(app, state, previous);
    return cv::unexpected(core_error_to_ipc(stored.error()));
  }
  state.config.with([&](HotkeyConfig& c) { c = next; });
  log::info(kTarget, "hotkeys updated", {{"next", debug_text(next)}});
  return next;
}

namespace commands {

CommandResult<records::HotkeysView> hotkeys_get(HotkeysState& state) {
  // This plain name is replaced by the running program's path only under the Manual strategy,
  // where the commands are for the user to enter in a shortcut.
  std::string executable = "corvantis";
  if (state.strategy == HotkeyStrategy::Manual) {
    // Without the path the command is the program's name, which a shortcut finds on the PATH.
    if (auto exe = running_executable()) executable = utf8::replace_invalid(exe->native());
    else log::warn(kTarget, "hotkey commands without the program's path", {{"error", exe.error()}});
  }
  return hotkeys_view(state.config.get(), state.strategy, state.shared().session, executable);
}

CommandResult<HotkeyConfig> hotkeys_set(App& app, HotkeysState& state, std::string target, std::string accel) {
  auto which = hotkey_target(target);
  if (!which) return cv::unexpected(std::move(which.error()));
  auto next = state.config.with([&](HotkeyConfig& c) { return set_binding(c, *which, accel); });
  // A refused combination ends here as "invalid", before any registration or stored value is
  // touched.
  if (!next) return fail_with(ErrorCode::invalid, std::move(next.error()));
  return apply_hotkeys(app, state, *next);
}

CommandResult<HotkeyConfig> hotkeys_reset(App& app, HotkeysState& state) {
  // The defaults take the same path as a user's change, so a default key that cannot be registered
  // leaves the previous bindings in force.
  return apply_hotkeys(app, state, default_hotkeys());
}

CommandResult<records::HotkeyCheck> hotkeys_check(App& app, std::string target, std::string accel) {
  auto which = hotkey_target(target);
  if (!which) return cv::unexpected(std::move(which.error()));
  auto state = managed_state(app);
  if (!state) return cv::unexpected(std::move(state.error()));
  auto parsed = platform::Accel::parse(accel);
  // Text that cannot be parsed is a successful answer carrying the refusal, not a command error,
  // so the page can show it beside the input. An unknown target, by contrast, rejects the command.
  if (!parsed)
    return records::HotkeyCheck{accel, parsed.error().text(), {}, false, records::HotkeyRefusal::Unreadable, {}};

  records::HotkeyCheck check;
  check.normalized = parsed->canonical();
  // A trial against the current configuration: the changed result is dropped and only a refusal is
  // kept, with the target already holding the combination when there is one. Nothing is registered
  // or stored.
  if (auto refused = change_binding((*state)->config.get(), *which, accel); !refused) {
    check.error = std::move(refused.error().text);
    check.refusal = refused.error().reason;
    if (refused.error().holder) check.used_by = std::string(*hotkey_target_name(*refused.error().holder));
  }
  // Desktop conflicts are looked up even when the trial above was refused, so one answer can carry
  // both. Under other strategies the list stays empty.
  if ((*state)->strategy == HotkeyStrategy::GnomeKeybinding) check.conflicts = gnome_keybinding_conflicts(*parsed);
  // Super alone is what input method switchers take.
  check.input_method_warning = parsed->super && !parsed->ctrl && !parsed->alt;
  return check;
}

// The configuration in memory and in the database stays as it was, which is what lets
// hotkeys_resume register the same bindings again.
CommandResult<> hotkeys_suspend(App& app) {
  auto state = managed_state(app);
  if (!state) return cv::unexpected(std::move(state.error()));
  if (auto removed = unregister_hotkeys(app, (*state)->strategy); !removed)
    return fail_with(ErrorCode::hotkey, removed.error());
  return {};
}

CommandResult<> hotkeys_resume(App& app) {
  auto state = managed_state(app);
  if (!state) return cv::unexpected(std::move(state.error()));
  // Read at the time of resuming, so a change applied since the suspension is what gets
  // registered.
  const HotkeyConfig config = (*state)->config.get();
  if (auto registered = register_hotkeys(app, (*state)->strategy, config); !registered)
    return cv::unexpected(hotkey_error(std::move(registered.error())));
  return {};
}

}  // namespace commands

// Dispatcher::add throws when a name is not in the catalogue or a signature differs from its
// entry, so a changed parameter or answer type here needs the same change in hotkeys_catalogue.
void HotkeysModule::register_commands(Dispatcher& d) {
  d.add("hotkeys_get", &commands::hotkeys_get);
  d.add("hotkeys_set", &commands::hotkeys_set);
  d.add("hotkeys_reset", &commands::hotkeys_reset);
  d.add("hotkeys_check", &commands::hotkeys_check);
  d.add("hotkeys_suspend", &commands::hotkeys_suspend);
  d.add("hotkeys_resume", &commands::hotkeys_resume);
}

}  // namespace cv::app
