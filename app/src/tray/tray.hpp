// The main tray icon: its menu opens every place, switches the recording of
// the clipboard history and quits, in the UI language.
#pragma once

#include <string_view>

#include "config/shell_config.hpp"
#include "cv/records/app.hpp"
#include "cv/shell/error.hpp"
#include "cv/shell/tray.hpp"
#include "kernel/app.hpp"

namespace cv::app {

inline constexpr std::string_view kMainTray = "corvantis";
inline constexpr std::string_view kPauseItem = "pause_clipboard";

// A text item whose id is `key` and whose text is the key's tray text.
shell::TrayTextItem tray_menu_item(records::Language language, std::string_view key);

// The main menu in the language in force, the capture item marked while
// capture runs. Puts the capture item into the clipboard state.
shell::TrayMenu main_tray_menu(App& app, bool paused);

// Creates the main tray icon with the configuration's icon; start-up ends on
// a failure.
shell::Result<> build_tray(App& app, const ShellConfig& config, bool paused);

// The menu again, in the language in force now; the old one stays when the
// new one cannot be built.
void rebuild_tray_menu(App& app);

// The menu's click handler.
void on_tray_menu_event(App& app, std::string_view item_id);

}  // namespace cv::app
