#include "clipboard/clipboard_state.hpp"

#include "cv/core/db.hpp"
#include "cv/core/settings.hpp"
#include "cv/log.hpp"
#include "state.hpp"

namespace cv::app {

namespace {

constexpr std::string_view kTarget = "corvantis_lib::clipboard";

template <class T>
std::optional<T> read_quietly(core::Connection& c, std::string_view key) {
  auto stored = core::get_setting<T>(c, key);
  if (!stored) return std::nullopt;
  return *stored;
}

}  // namespace

ClipboardSettings load_clipboard_state(core::Connection& connection, std::filesystem::path images_dir) {
  ClipboardSettings settings;
  settings.images_dir = std::move(images_dir);
  settings.paused = read_quietly<bool>(connection, "clipboard.paused").value_or(false);
  settings.paused_until =
      read_quietly<std::optional<std::int64_t>>(connection, "clipboard.paused_until").value_or(std::nullopt);
  return settings;
}

bool clipboard_is_paused(const ClipboardState& state, std::int64_t now_ms) {
  if (!state.paused) return false;
  const auto until = state.paused_until.get();
  return !until || now_ms < *until;
}

bool pause_expired(const ClipboardState& state, std::int64_t now_ms) {
  if (!state.paused) return false;
  const auto until = state.paused_until.get();
  return until && now_ms >= *until;
}

core::Result<void> clip_set_paused(App& app, bool paused, std::optional<std::uint32_t> minutes) {
  AppState& state = *app.state();
  ClipboardState& clipboard = state.clipboard_state;
  std::optional<std::int64_t> until;
  if (paused && minutes) until = wall_time_ms(app) + static_cast<std::int64_t>(*minutes) * 60'000;

  clipboard.paused = paused;
  clipboard.paused_until.with([&](auto& slot) { slot = until; });
  {
    auto guard = core::lock_connection(state.db);
    if (!guard) return cv::unexpected(guard.error());
    if (auto r = core::set_setting(guard->connection(), "clipboard.paused", paused); !r) return r;
    if (auto r = core::set_setting(guard->connection(), "clipboard.paused_until", until); !r) return r;
  }
  // The mark is set while capture runs; a tray that refuses changes nothing.
  if (auto item = clipboard.pause_item.get())
    (void)app.shell().set_tray_item_checked(item->tray_id, item->item_id, !paused);
  (void)app.shell().emit("clipboard://changed", "null");
  log::info(kTarget, "clipboard history",
            {{"paused", paused}, {"until", until ? "Some(" + std::to_string(*until) + ")" : std::string("None")}});
  return {};
}

}  // namespace cv::app
