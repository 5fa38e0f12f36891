#include "tray/tray.hpp"

#include "ai_usage/ai_usage_tray.hpp"
#include "clipboard/clipboard_state.hpp"
#include "cv/log.hpp"
#include "kernel/language.hpp"
#include "kernel/state.hpp"
#include "sysmon/sysmon_tray.hpp"
#include "tray/tray_texts.hpp"
#include "updater/updater.hpp"
#include "windows/windows.hpp"

namespace cv::app {

namespace {

constexpr std::string_view kTarget = "corvantis_lib::tray";

// What the text items open.
constexpr std::pair<std::string_view, WindowTarget> kOpens[] = {
    {"quick-note", WindowTarget::QuickNote}, {"notes", WindowTarget::Notes}, {"clipboard", WindowTarget::Clipboard},
    {"ports", WindowTarget::Ports},          {"main", WindowTarget::Main},   {"update", WindowTarget::Main},
};

}  // namespace

shell::TrayTextItem tray_menu_item(records::Language language, std::string_view key) {
  return shell::TrayTextItem{std::string(key), std::string(tray_text(language, key))};
}

shell::TrayMenu main_tray_menu(App& app, bool paused) {
  AppState& state = *app.state();
  const records::Language language = current_language(state);
  shell::TrayMenu menu;
  // An update found by a check comes first.
  const records::UpdateStatus update = update_status_snapshot(state.update_state);
  if (auto* available = std::get_if<records::UpdateStatus::Available>(&update.state)) {
    std::string text(tray_text(language, "update"));
    for (std::size_t at = text.find("{version}"); at != std::string::npos;
         at = text.find("{version}", at + available->version.size()))
      text.replace(at, 9, available->version);
    menu.items.emplace_back(shell::TrayTextItem{"update", std::move(text)});
    menu.items.emplace_back(shell::TraySeparator{});
  }
  for (std::string_view key : {"quick-note", "notes", "clipboard", "ports"})
    menu.items.emplace_back(tray_menu_item(language, key));
  menu.items.emplace_back(shell::TraySeparator{});
  menu.items.emplace_back(
      shell::TrayCheckItem{std::string(kPauseItem), std::string(tray_text(language, "save-clipboard")), !paused});
  menu.items.emplace_back(shell::TraySeparator{});
  menu.items.emplace_back(tray_menu_item(language, "main"));
  menu.items.emplace_back(tray_menu_item(language, "quit"));
  state.clipboard_state.pause_item.with([](auto& slot) {
    slot = TrayItemRef{std::string(kMainTray), std::string(kPauseItem)};
  });
  return menu;
}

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
  rebuild_ai_usage_tray(app);
  reset_sysmon_tray(app);
  const bool paused = clipboard_is_paused(app.state()->clipboard_state, wall_time_ms(app));
  shell::TrayMenu menu = main_tray_menu(app, paused);
  if (!app.shell().has_tray(kMainTray)) return;
  if (auto set = app.shell().set_tray_menu(kMainTray, std::move(menu)); !set)
    log::warn(kTarget, "failed to rebuild tray menu", {{"error", set.error().text()}});
}

void on_tray_menu_event(App& app, std::string_view item_id) {
  const std::int64_t now = std::max<std::int64_t>(wall_time_ms(app), 0);
  for (const auto& [id, target] : kOpens) {
    if (item_id == id) {
      show_window(app, target, now);
      return;
    }
  }
  if (item_id == "quit") {
    app.shell().exit(0);
  } else if (item_id == kPauseItem) {
    const bool paused = clipboard_is_paused(app.state()->clipboard_state, now);
    if (auto set = clip_set_paused(app, !paused, std::nullopt); !set)
      log::error(kTarget, "failed to toggle clipboard pause", {{"error", set.error().text()}});
  }
}

}  // namespace cv::app
