// The clipboard module's state: whether capture is paused
// (for good or until a deadline), the paste settings, the watcher's status,
// the window after the program's own writes, and the tray item that shows
// the pause.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include "cv/clipboard/limits.hpp"
#include "cv/core/error.hpp"
#include "cv/core/sqlite.hpp"
#include "cv/platform/clipboard_watcher.hpp"
#include "cv/records/clipboard.hpp"
#include "cv/rt/clock.hpp"
#include "kernel/module.hpp"
#include "kernel/pass_thread.hpp"
#include "kernel/state_guard.hpp"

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
  bool auto_paste = true;
  records::PasteMethod paste_method = records::PasteMethod::Auto;
};

// How long capture ignores the clipboard after the program wrote an entry
// back, so that copying an entry does not record it again.
inline constexpr rt::Clock::Duration kOwnWriteWindow = std::chrono::milliseconds(1500);

struct RecordedContent {
  std::int64_t entry = 0;
  std::uint32_t owner_takes = 0;
  // The take is the program's own, offering the entry again after its
  // owner went: that change is not read.
  bool offered_again = false;
  friend bool operator==(const RecordedContent&, const RecordedContent&) = default;
};

struct ClipboardState final : ModuleState {
  // `settings` as start-up read them.
  ClipboardState(std::shared_ptr<AppState> shared, ClipboardSettings settings)
      : ModuleState(std::move(shared)),
        images_dir(std::move(settings.images_dir)),
        paused(settings.paused),
        paused_until(settings.paused_until),
        auto_paste(settings.auto_paste),
        paste_method(settings.paste_method) {}

  const std::filesystem::path images_dir;
  const clipboard::ClipLimits limits;
  std::atomic<bool> paused;
  Guarded<std::optional<std::int64_t>> paused_until;  // Unix ms; none: no end
  // Only stored and reported: the pages decide whether a pick pastes.
  std::atomic<bool> auto_paste;
  // The user was told that copies are not kept because the disk is full; a copy kept again ends it.
  std::atomic<bool> disk_full_told{false};
  Guarded<records::PasteMethod> paste_method;
  // Set by start_clipboard, stopped and taken out by stop_clipboard.
  Guarded<std::optional<platform::ClipboardWatcher>> watcher;
  // The retention pass "cv-clip-prune"; likewise.
  PassThread prune;
  // Asked by stop_clipboard: a paste still waiting for the desktop's consent gives up.
  std::stop_source paste_stop;
  // The tray's capture item, put here each time the tray menu is built.
  Guarded<std::optional<TrayItemRef>> pause_item;
  // On the run time's clock; none until the first own write, never cleared.
  Guarded<std::optional<rt::Clock::Instant>> own_write_until;
  // The entry the clipboard's content was recorded as, with the count of
  // owner takes it came with; none once the content is anything else.
  // Written by the capture alone.
  Guarded<std::optional<RecordedContent>> recorded;
};

// From the settings "clipboard.paused", "clipboard.paused_until",
// "clipboard.auto_paste" and "clipboard.paste_method"; a key that is absent
// or unreadable gives its default without a word. A pause whose deadline has
// passed loads as it is: capture runs anyway.
ClipboardSettings load_clipboard_state(core::Connection& connection, std::filesystem::path images_dir);

// Paused now: the flag is set and no deadline has passed (`now_ms` Unix ms).
bool clipboard_is_paused(const ClipboardState& state, std::int64_t now_ms);
// A timed pause that has run out but is still recorded.
bool pause_expired(const ClipboardState& state, std::int64_t now_ms);

// The own-write window, on the run time's clock (`now`).
void mark_own_write(ClipboardState& state, rt::Clock::Instant now);
bool in_own_write_window(const ClipboardState& state, rt::Clock::Instant now);

// These three need the module's state (App::state_of).
// Pauses (until `minutes` from now, or without end) or resumes capture,
// stores it, sets the tray item's mark and tells the pages. The in-memory
// values change first and stay changed when storing fails.
core::Result<void> clip_set_paused(App& app, bool paused, std::optional<std::uint32_t> minutes);
// Stores the flag and tells the pages; the flag keeps its new value when
// storing fails.
core::Result<void> clip_set_auto_paste(App& app, bool enabled);
// Stores the method, silently; it stays in force when storing fails.
core::Result<void> clip_set_paste_method(App& app, records::PasteMethod method);

// What the pages show about capture; before start_clipboard the backend is
// "none" and the state "starting".
records::ClipStatus clip_status(const ClipboardState& state, std::int64_t now_ms);

}  // namespace cv::app
