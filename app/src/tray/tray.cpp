/*
 * Builds the main tray icon and its menu and acts on clicks in it. The menu is made whole each
 * time from the current language, the pause state and any update found, so a change in one of
 * these shows only after a rebuild. Clicks come back as item ids, which are looked up in a table
 * of windows first and then compared with the two items that act by themselves.
 */
#include "tray/tray.hpp"

#include "cv/log.hpp"
#include "kernel/language.hpp"
#include "kernel/links.hpp"
#include "kernel/state.hpp"
#include "tray/tray_texts.hpp"

namespace cv::app {

namespace {

constexpr std::string_view kTarget = "corvantis_lib::tray";

// What the text items open.
constexpr std::pair<std::string_view, WindowTarget> kOpens[] = {
    {"quick-note", WindowTarget::QuickNote}, {"notes", WindowTarget::Notes}, {"clipboard", WindowTarget::Clipboard},
    {"ports", WindowTarget::Ports},          {"main", WindowTarget::Main},   {"update", WindowTarget::Main},
};

}  // namespace

// One key serves as both the item's id and the name of its text, so it must exist in the tray
// texts and be handled in on_tray_menu_event.
shell::TrayTextItem tray_menu_item(records::Language language, std::string_view key) {
  return shell::TrayTextItem{std::string(key), std::string(tray_text(language, key))};
}

// Reads the application state at once, so that state must exist before the first call.
shell::TrayMenu main_tray_menu(App& app, bool paused) {
  AppState& state = *app.state();
  const records::Language language = current_language(state);
  shell::TrayMenu menu;
  // An update found by a check comes first.
  if (const std::optional<std::string> available = app.links().update_available()) {
    menu.items.emplace_back(shell::TrayTextItem{
        "update", fill_placeholder(std::string(tray_text(language, "update")), "{version}", *available)});
    menu.items.emplace_back(shell::TraySeparator{});
  }
  for (std::string_view key : {"quick-note", "notes", "clipboard", "ports"})
    menu.items.emplace_back(tray_menu_item(language, key));
  menu.items.emplace_back(shell::TraySeparator{});
  // The item speaks of saving, the argument of pausing, hence the negation: paused shows no check
  // mark.
  menu.items.emplace_back(
      shell::TrayCheckItem{std::string(kPauseItem), std::string(tray_text(language, "save-clipboard")), !paused});
  menu.items.emplace_back(shell::TraySeparator{});
  menu.items.emplace_back(tray_menu_item(language, "main"));
  menu.items.emplace_back(tray_menu_item(language, "quit"));
  app.links().mark_capture_item(std::string(kMainTray), std::string(kPauseItem));
  return menu;
}

// A failure to create the icon goes back to the caller and is not logged here.
shell::Result<> build_tray(App& app, const ShellConfig& config, bool paused) {
  shell::TrayIconSpec spec;
  spec.id = std::string(kMainTray);
  spec.tooltip = "Corvantis";
  spec.image = config.default_window_icon;
  spec.menu = main_tray_menu(app, paused);
  spec.on_click = [&app](const std::string& item_id) { on_tray_menu_event(app, item_id); };
  return app.shell().create_tray(std::move(spec));
}

void rebuild_tray_menu(App& app) {
  // The monitor trays follow the language first.
  app.links().rebuild_monitor_trays();
  const bool paused = app.links().capture_paused(wall_time_ms(app));
  shell::TrayMenu menu = main_tray_menu(app, paused);
  // Without a main icon the work ends here, but the monitor trays have been rebuilt already.
  if (!app.shell().has_tray(kMainTray)) return;
  if (auto set = app.shell().set_tray_menu(kMainTray, std::move(menu)); !set)
    log::warn(kTarget, "failed to rebuild tray menu", {{"error", set.error().text()}});
}

// An id that matches nothing is ignored without a log entry.
void on_tray_menu_event(App& app, std::string_view item_id) {
  const std::int64_t now = std::max<std::int64_t>(wall_time_ms(app), 0);
  for (const auto& [id, target] : kOpens) {
    if (item_id == id) {
      app.links().show_window(target, now);
      return;
    }
  }
  if (item_id == "quit") {
    app.shell().exit(0);
  } else if (item_id == kPauseItem) {
    // Asks for the state in force instead of trusting the menu's check mark, then requests the
    // opposite.
    const bool paused = app.links().capture_paused(now);
    if (auto set = app.links().set_capture_paused(!paused); !set)
      log::error(kTarget, "failed to toggle clipboard pause", {{"error", set.error().text()}});
  }
}

}  // namespace cv::app
