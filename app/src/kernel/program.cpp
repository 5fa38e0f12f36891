/*
 * Ties the program's modules together in three separate steps: building them over one shared
 * state, putting their commands on a dispatcher, and making the callbacks through which other code
 * reaches them. Building only adds the modules to the app's list; starting and stopping follow
 * that list later. Most callbacks look a module's state up at the moment of the call, so a module
 * that is absent then gives an empty answer or no action.
 */
#include "kernel/program.hpp"

#include <optional>
#include <utility>
#include <variant>

#include "ai_usage/ai_usage_tray.hpp"
#include "kernel/commands.hpp"
#include "kernel/links.hpp"
#include "sysmon/sysmon_tray.hpp"

namespace cv::app {

void manage_program(App& app, core::Database db, std::string device_id, std::filesystem::path data_dir,
                    ProgramServices services, ProgramSettings settings) {
  // The shared part takes its own services; the modules' stay in `services`.
  auto state = std::make_shared<AppState>(std::move(db), std::move(device_id), std::move(data_dir), settings.language,
                                          static_cast<StateServices&&>(services));
  // Set while no module holds the state yet, so each one is built over a state that already has
  // its session.
  state->session = std::move(settings.session);
  app.manage(state);
  // The exit runs through this list backwards: ports, added last, stops first, and hotkeys, added
  // first, stops last. No member of `services` or `settings` is moved twice; a second module
  // wanting the same one would get only what the move left.
  Modules& modules = app.modules();
  // In the order they start: the hotkeys before any window, the clipboard before sync, the note
  // pictures' clean-up and the runtimes' first detection last.
  modules.add(std::make_unique<HotkeysModule>(app, state, settings.hotkey_strategy, std::move(settings.hotkeys)));
  modules.add(std::make_unique<WindowsModule>(state));
  modules.add(std::make_unique<ClipboardModule>(app, state, std::move(settings.clipboard)));
  modules.add(std::make_unique<SyncModule>(app, state, std::move(services.sync)));
  modules.add(std::make_unique<AiUsageModule>(app, state, std::move(services.ai_usage), settings.ai_usage));
  modules.add(std::make_unique<SysmonModule>(app, state, std::move(services.sysmon), settings.sysmon_shown));
  modules.add(std::make_unique<UpdaterModule>(app, state, std::move(services.updater), std::move(services.restart),
                                              settings.update_auto_check));
  modules.add(std::make_unique<NotesModule>(app));
  modules.add(std::make_unique<RuntimesModule>(app, state, std::move(services.runtimes)));
  modules.add(std::make_unique<PortsModule>());
}

// These calls need the dispatcher alone and no module object, so they can run before any module is
// built. A module added above but not listed here has no commands registered.
void register_commands(Dispatcher& d) {
  register_app_commands(d);
  WindowsModule::register_commands(d);
  ClipboardModule::register_commands(d);
  HotkeysModule::register_commands(d);
  NotesModule::register_commands(d);
  PortsModule::register_commands(d);
  UpdaterModule::register_commands(d);
  SyncModule::register_commands(d);
  AiUsageModule::register_commands(d);
  SysmonModule::register_commands(d);
  RuntimesModule::register_commands(d);
}

// Every link captures the app by reference, so the app must outlive the links and any copy of
// them.
Links program_links(App& app) {
  Links links;
  links.show_window = [&app](WindowTarget target, std::int64_t request_ms) { show_window(app, target, request_ms); };
  links.toggle_window = [&app](WindowTarget target, std::int64_t request_ms) {
    toggle_window(app, target, request_ms);
  };
  links.sync_notes_changed = [&app] {
    if (SyncState* sync = app.state_of<SyncState>()) nudge_sync(*sync, SyncTrigger::Changed);
  };
  links.sync_window_shown = [&app] {
    if (SyncState* sync = app.state_of<SyncState>()) nudge_sync(*sync, SyncTrigger::Shown);
  };
  links.notes_arrived = [&app](bool notes, bool pictures) { announce_arrivals(app, notes, pictures); };
  links.update_available = [&app]() -> std::optional<std::string> {
    UpdateState* updates = app.state_of<UpdateState>();
    if (!updates) return std::nullopt;
    // The state is tested and the version read on one local copy, so both belong together; an
    // Available state with version "1.2.0" gives "1.2.0", any other gives none.
    const records::UpdateStatus update = update_status_snapshot(*updates);
    if (const auto* available = std::get_if<records::UpdateStatus::Available>(&update.state)) return available->version;
    return std::nullopt;
  };
  links.capture_paused = [&app](std::int64_t now_ms) {
    const ClipboardState* clipboard = app.state_of<ClipboardState>();
    return clipboard && clipboard_is_paused(*clipboard, now_ms);
  };
  links.set_capture_paused = [&app](bool paused) { return clip_set_paused(app, paused, std::nullopt); };
  links.mark_capture_item = [&app](std::string tray_id, std::string item_id) {
    // The slot holds one pair of ids, so a later call replaces the earlier pair.
    if (ClipboardState* clipboard = app.state_of<ClipboardState>())
      clipboard->pause_item.with([&](auto& slot) { slot = TrayItemRef{std::move(tray_id), std::move(item_id)}; });
  };
  links.clipboard_hotkey = [&app]() -> std::string {
    const HotkeysState* hotkeys = app.state_of<HotkeysState>();
    return hotkeys ? hotkeys->config.get().clipboard : std::string();
  };
  links.hotkeys_in_force = [&app]() -> records::HotkeysView {
    const HotkeysState* hotkeys = app.state_of<HotkeysState>();
    if (!hotkeys) return {};
    // The last two fields are fixed here, an empty value and Unknown, whatever the hotkeys state
    // holds.
    return {hotkeys->config.get(), hotkeys->strategy, {}, records::ShortcutSettings::Unknown};
  };
  links.rebuild_monitor_trays = [&app] {
    rebuild_ai_usage_tray(app);
    reset_sysmon_tray(app);
  };
  return links;
}

}  // namespace cv::app
