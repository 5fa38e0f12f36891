// What modules offer one another, the shared tray and the program's own commands, as small typed
// calls: a module reaches another only through these, never by including its headers.
// kernel/program.cpp, which builds the modules, fills them in (program_links); each call does
// nothing, or answers what it answers without the module, before that module is built.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "cv/core/error.hpp"
#include "cv/records/hotkeys.hpp"
#include "kernel/window_target.hpp"

namespace cv::app {

class App;

struct Links {
  // The windows module: a place shown, or toggled as a hotkey does it.
  std::function<void(WindowTarget, std::int64_t request_ms)> show_window;
  std::function<void(WindowTarget, std::int64_t request_ms)> toggle_window;
  // The sync module's loop woken: the notes changed, or the notes' window showed.
  std::function<void()> sync_notes_changed;
  std::function<void()> sync_window_shown;
  // The notes module: a sync pass pulled notes, or pictures of notes, from another device.
  std::function<void(bool notes, bool pictures)> notes_arrived;
  // The updater module: the version a check found and keeps for installing.
  std::function<std::optional<std::string>()> update_available;
  // The clipboard module: whether capture is paused at `now_ms`, its switch, and the tray item
  // it marks when the pause changes.
  std::function<bool(std::int64_t now_ms)> capture_paused;
  std::function<core::Result<void>(bool paused)> set_capture_paused;
  std::function<void(std::string tray_id, std::string item_id)> mark_capture_item;
  // The hotkeys module: the clipboard popup's combination as the user set it (empty for none),
  // whose modifiers may still be down when a pick is made from the keyboard; and the bindings in
  // force with the way this session binds keys, as the program's information shows them.
  std::function<std::string()> clipboard_hotkey;
  std::function<records::HotkeysView()> hotkeys_in_force;
  // The monitors' trays, built again in the language in force.
  std::function<void()> rebuild_monitor_trays;
};

// The program's links between its modules, over `app`.
Links program_links(App& app);

}  // namespace cv::app
