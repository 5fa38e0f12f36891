// The clipboard part of the application state: whether capture is paused
// (for good or until a deadline) and the tray item that shows it.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "cv/core/error.hpp"
#include "cv/core/sqlite.hpp"
#include "state_guard.hpp"

namespace cv::app {

class App;

// A check item of a tray menu, found again by its icon's and its own id.
struct TrayItemRef {
  std::string tray_id;
  std::string item_id;
};

// What start-up reads from the settings for the clipboard state.
struct ClipboardSettings {
  std::filesystem::path images_dir;
  bool paused = false;
  std::optional<std::int64_t> paused_until;
};

struct ClipboardState {
  explicit ClipboardState(ClipboardSettings settings = {})
      : images_dir(std::move(settings.images_dir)),
        paused(settings.paused),
        paused_until(settings.paused_until) {}

  const std::filesystem::path images_dir;
  std::atomic<bool> paused;
  Guarded<std::optional<std::int64_t>> paused_until;  // Unix ms; none: no end
  // The tray's capture item, put here each time the tray menu is built.
  Guarded<std::optional<TrayItemRef>> pause_item;
};

// From the settings "clipboard.paused" and "clipboard.paused_until"; a key
// that is absent or unreadable gives its default without a word. A pause
// whose deadline has passed loads as it is: capture runs anyway.
ClipboardSettings load_clipboard_state(core::Connection& connection, std::filesystem::path images_dir);

// Paused now: the flag is set and no deadline has passed (`now_ms` Unix ms).
bool clipboard_is_paused(const ClipboardState& state, std::int64_t now_ms);
// A timed pause that has run out but is still recorded.
bool pause_expired(const ClipboardState& state, std::int64_t now_ms);

// Pauses (until `minutes` from now, or without end) or resumes capture,
// stores it, sets the tray item's mark and tells the pages. The in-memory
// values change first and stay changed when storing fails.
core::Result<void> clip_set_paused(App& app, bool paused, std::optional<std::uint32_t> minutes);

}  // namespace cv::app
