/*
 * Holds the clipboard settings in memory, mirrors them in the settings table and answers whether
 * capture may run. load_clipboard_state reads the table once; after that the clip_set functions
 * change memory first and write through store, while the questions are answered from memory alone.
 * A pause is a flag with an optional deadline in Unix milliseconds, whereas the own-write window
 * runs on the run time's clock, so the two kinds of time must not be mixed.
 */
#include "clipboard/clipboard_state.hpp"

#include "clipboard/events.hpp"
#include "cv/core/db.hpp"
#include "cv/core/settings.hpp"
#include "cv/log.hpp"
#include "dispatch/send_event.hpp"
#include "kernel/state.hpp"

namespace cv::app {

namespace {

constexpr std::string_view kTarget = "corvantis_lib::clipboard";

// A failed read becomes none, so the caller's value_or supplies the default.
template <class T>
std::optional<T> read_quietly(core::Connection& c, std::string_view key) {
  auto stored = core::get_setting<T>(c, key);
  if (!stored) return std::nullopt;
  return *stored;
}

// One hold of the database lock for the writes of one change.
template <class F>
core::Result<void> store(ClipboardState& clipboard, F&& writes) {
  auto guard = core::lock_connection(clipboard.shared().db);
  if (!guard) return cv::unexpected(guard.error());
  return std::forward<F>(writes)(guard->connection());
}

}  // namespace

ClipboardSettings load_clipboard_state(core::Connection& connection, std::filesystem::path images_dir) {
  ClipboardSettings settings;
  settings.images_dir = std::move(images_dir);
  settings.paused = read_quietly<bool>(connection, "clipboard.paused").value_or(false);
  // The stored value is itself optional, so the read has two layers: the outer is none when the
  // read failed, the inner when the pause has no end. Both flatten to no deadline.
  settings.paused_until =
      read_quietly<std::optional<std::int64_t>>(connection, "clipboard.paused_until").value_or(std::nullopt);
  settings.auto_paste = read_quietly<bool>(connection, "clipboard.auto_paste").value_or(true);
  settings.paste_method =
      read_quietly<records::PasteMethod>(connection, "clipboard.paste_method").value_or(records::PasteMethod::Auto);
  return settings;
}

// The deadline itself no longer counts as paused: with a deadline of 10000, 9999 is paused and
// 10000 is not. Without a deadline the flag alone decides.
bool clipboard_is_paused(const ClipboardState& state, std::int64_t now_ms) {
  if (!state.paused) return false;
  const auto until = state.paused_until.get();
  return !until || now_ms < *until;
}

// Takes over exactly where clipboard_is_paused stops, at 10000 in the same example. A pause
// without a deadline never expires, so the resume task leaves it alone.
bool pause_expired(const ClipboardState& state, std::int64_t now_ms) {
  if (!state.paused) return false;
  const auto until = state.paused_until.get();
  return until && now_ms >= *until;
}

void mark_own_write(ClipboardState& state, rt::Clock::Instant now) {
  // Each write restarts the window: with writes at 0 and 1000 ms it ends at 2500 ms.
  state.own_write_until.with([&](auto& until) { until = now + kOwnWriteWindow; });
}

bool in_own_write_window(const ClipboardState& state, rt::Clock::Instant now) {
  const auto until = state.own_write_until.get();
  return until && now < *until;
}

core::Result<void> clip_set_paused(App& app, bool paused, std::optional<std::uint32_t> minutes) {
  ClipboardState& clipboard = app.module_state<ClipboardState>();
  std::optional<std::int64_t> until;
  // Widened to 64 bits before multiplying, since large minute counts in milliseconds do not fit in
  // 32. Five minutes add 300000 ms; zero minutes give a deadline that has already been reached, so
  // capture is not held back.
  if (paused && minutes) until = std::max<std::int64_t>(wall_time_ms(app), 0) + std::int64_t{*minutes} * 60'000;

  clipboard.paused = paused;
  clipboard.paused_until.with([&](auto& slot) { slot = until; });
  if (auto stored = store(clipboard,
                          [&](core::Connection& c) -> core::Result<void> {
                            if (auto r = core::set_setting(c, "clipboard.paused", paused); !r) return r;
                            // Written even when there is no deadline, so that resuming or pausing
                            // without end replaces an older one in the table.
                            return core::set_setting(c, "clipboard.paused_until", until);
                          });
      !stored)
    return stored;
  // The mark is set while capture runs; a tray that refuses changes nothing.
  // The item is copied out first: setting the mark waits for the UI thread,
  // which takes this mutex when it builds a menu.
  if (const auto item = clipboard.pause_item.get())
    (void)app.shell().set_tray_item_checked(item->tray_id, item->item_id, !paused);
  (void)send(app.shell(), events::clipboard_changed);
  log::info(kTarget, "clipboard history",
            {{"paused", paused}, {"until", until ? "Some(" + std::to_string(*until) + ")" : std::string("None")}});
  return {};
}

core::Result<void> clip_set_auto_paste(App& app, bool enabled) {
  ClipboardState& clipboard = app.module_state<ClipboardState>();
  clipboard.auto_paste = enabled;
  if (auto stored = store(clipboard,
                          [&](core::Connection& c) { return core::set_setting(c, "clipboard.auto_paste", enabled); });
      !stored)
    return stored;
  (void)send(app.shell(), events::clipboard_changed);
  return {};
}

core::Result<void> clip_set_paste_method(App& app, records::PasteMethod method) {
  ClipboardState& clipboard = app.module_state<ClipboardState>();
  clipboard.paste_method.with([&](auto& slot) { slot = method; });
  return store(clipboard, [&](core::Connection& c) { return core::set_setting(c, "clipboard.paste_method", method); });
}

records::ClipStatus clip_status(const ClipboardState& state, std::int64_t now_ms) {
  records::ClipStatus status;
  // The watcher's mutex is held to the end, the pause deadline's taken inside it.
  state.watcher.with([&](const std::optional<platform::ClipboardWatcher>& watcher) {
    if (watcher) {
      status.backend = std::string(watcher->backend());
      const platform::WatcherState now = watcher->state()->get();
      status.state = std::string(platform::text(now.status));
      // The detail is passed on for these two states only; in the others it stays unset.
      if (now.status == platform::WatcherStatus::Retrying || now.status == platform::WatcherStatus::Unavailable)
        status.detail = now.detail;
    } else {
      status.backend = "none";
      status.state = "starting";
    }
    if (state.paused) {
      // Read once, so the deadline that is tested is the one reported. A pause that has run out is
      // shown as not paused even while its flag is still set, which agrees with
      // clipboard_is_paused.
      const auto until = state.paused_until.get();
      if (!until || now_ms < *until) {
        status.paused = true;
        status.paused_until = until;
      }
    }
  });
  status.auto_paste = state.auto_paste;
  return status;
}

}  // namespace cv::app
