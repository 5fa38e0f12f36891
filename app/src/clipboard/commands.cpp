#include <filesystem>
#include <limits>
#include <span>
#include <system_error>
#include <variant>

#include "clipboard/clipboard_state.hpp"
#include "clipboard/commands.hpp"
#include "clipboard/events.hpp"
#include "clipboard/module.hpp"
#include "cv/clipboard/store.hpp"
#include "cv/core/settings.hpp"
#include "cv/file_io.hpp"
#include "cv/log.hpp"
#include "cv/platform/accel.hpp"
#include "cv/platform/clipboard_writer.hpp"
#include "cv/platform/paste.hpp"
#include "cv/platform/portal_keys.hpp"
#include "dispatch/send_event.hpp"
#include "kernel/state.hpp"
#include "kernel/store_call.hpp"

namespace cv::app {

namespace {

constexpr std::string_view kTarget = "corvantis_lib::commands::clipboard";
constexpr std::uint32_t kListLimit = 200;

using records::ClipEntry;

template <class F>
auto with_connection(ClipboardState& state, F&& body) {
  return with_store_connection(state.shared(), clip_store_error_to_ipc, std::forward<F>(body));
}

void announce(App& app) { (void)send(app.shell(), events::clipboard_changed); }

std::int64_t now_ms(const ClipboardState& state) {
  return std::max<std::int64_t>(state.shared().wall_clock->now_ms(), 0);
}

// The clipboard access's own text goes to the log; the page says the entry is not on the clipboard.
CommandResult<> written(cv::expected<void, std::string> result) {
  if (!result)
    return cv::unexpected(command_error(ErrorCode::internal, std::move(result.error()), "clipboard_write_failed"));
  return {};
}

// The modifiers of the clipboard's own hotkey, which may still be down when
// the pick is made from the keyboard.
platform::Modifiers hotkey_modifiers(const App& app) {
  const auto accel = platform::Accel::parse(app.links().clipboard_hotkey());
  if (!accel) return {};
  return {accel->ctrl, accel->alt, accel->shift, accel->super};
}

// Why instant paste cannot be switched on or off here: the device it would need, or, where the
// device is there, that this program pastes the desktop's own way.
std::string instant_paste_refusal(platform::DesktopFacts& desktop) {
  const std::string device = desktop.uinput_device();
  const platform::UinputState state = desktop.uinput();
  if (state != platform::UinputState::Writable) return platform::uinput_refusal(state, device);
  return "instant paste through " + device + " is not offered by this version; it pastes the desktop's own way";
}

}  // namespace

CommandResult<EntryKind> copy_entry(App& app, ClipboardState& clip, std::int64_t id, EntryUse use) {
  auto content = with_connection(clip, [&](core::Connection& c) -> clipboard::StoreResult<clipboard::PasteContent> {
    if (use != EntryUse::OfferAgain) {
      if (auto touched = clipboard::ClipStore::touch(c, id, now_ms(clip)); !touched)
        return cv::unexpected(touched.error());
    }
    return clipboard::ClipStore::paste_content(c, clip.images_dir, id);
  });
  if (!content) return cv::unexpected(content.error());

  // Whatever the write does next, capture leaves the clipboard alone a while. An entry offered
  // again is told apart by the capture itself, which would otherwise miss what the user copies
  // right after the program that copied it ended.
  if (use != EntryUse::OfferAgain) mark_own_write(clip, app.runtime().clock().now());
  platform::ClipboardService& service = clip.shared().platform->clipboard();
  EntryKind kind = EntryKind::Text;
  if (const auto* text = std::get_if<clipboard::PasteContent::Text>(&content->value)) {
    if (auto w = written(platform::write_clipboard_text(service, text->text)); !w) return cv::unexpected(w.error());
    // Without it a terminal pastes the selection it held before; the
    // clipboard alone still serves every other program, so this is no failure.
    if (use == EntryUse::PasteWithKeys) {
      if (auto offered = platform::offer_text_to_paste_keys(service, text->text); !offered)
        log::warn(kTarget, "text not offered to the paste keys", {{"error", offered.error()}});
    }
  } else if (const auto* files = std::get_if<clipboard::PasteContent::Files>(&content->value)) {
    std::vector<std::string> present;
    for (const std::string& path : files->paths) {
      std::error_code ec;
      if (std::filesystem::exists(path, ec)) present.push_back(path);
    }
    if (present.empty())
      return cv::unexpected(command_error(ErrorCode::missing, "these files no longer exist", "files_gone"));
    if (auto w = written(platform::write_clipboard_files(service, present)); !w) return cv::unexpected(w.error());
    // A terminal takes the paths with Shift+Insert, which it reads from where the paste keys read.
    if (use == EntryUse::PasteWithKeys) {
      std::string paths;
      for (const std::string& path : present) paths += (paths.empty() ? "" : "\n") + path;
      if (auto offered = platform::offer_text_to_paste_keys(service, paths); !offered)
        log::warn(kTarget, "text not offered to the paste keys", {{"error", offered.error()}});
    }
    kind = EntryKind::Files;
  } else {
    const auto& image = std::get<clipboard::PasteContent::Image>(content->value);
    const auto bytes = read_whole_file(image.path, std::numeric_limits<std::size_t>::max());
    if (!bytes)
      return cv::unexpected(
          command_error(ErrorCode::missing, "image file is gone: " + bytes.error().message(), "picture_gone"));
    const std::span<const std::uint8_t> picture(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
    if (auto w = written(platform::write_clipboard_image(service, picture)); !w) return cv::unexpected(w.error());
    kind = EntryKind::Picture;
  }
  if (use != EntryUse::OfferAgain) announce(app);
  return kind;
}

CommandError clip_store_error_to_ipc(const clipboard::ClipStoreError& e) {
  using E = clipboard::ClipStoreError;
  // An entry that retention or another window removed meanwhile.
  if (e.is<E::NotFound>()) return command_error(ErrorCode::not_found, e.text(), "entry_gone");
  if (e.is<E::DiskFull>()) return command_error(ErrorCode::internal, e.text(), "disk_full");
  if (const auto* db = e.get<E::Db>()) return command_error(ErrorCode::internal, e.text(), storage_reason(db->error));
  return command_error(ErrorCode::internal, e.text(), "storage_failed");
}

namespace commands {

CommandResult<std::vector<ClipEntry>> clip_list(ClipboardState& state, std::optional<std::uint32_t> limit,
                                                std::optional<std::string> kind) {
  return with_connection(
      state, [&](core::Connection& c) { return clipboard::ClipStore::list(c, kind, limit.value_or(kListLimit)); });
}

CommandResult<std::vector<ClipEntry>> clip_search(ClipboardState& state, std::string query,
                                                  std::optional<std::uint32_t> limit, std::optional<std::string> kind) {
  return with_connection(state, [&](core::Connection& c) {
    return clipboard::ClipStore::search(c, query, kind, limit.value_or(kListLimit));
  });
}

CommandResult<> clip_copy(App& app, ClipboardState& state, std::int64_t id) {
  auto copied = copy_entry(app, state, id);
  if (!copied) return cv::unexpected(copied.error());
  return {};
}

rt::Task<CommandResult<>> clip_paste(App& app, std::int64_t id) {
  ClipboardState& state = app.module_state<ClipboardState>();
  platform::ClipboardService& clipboard = state.shared().platform->clipboard();
  const std::uint32_t before_the_pick = clipboard.sequence_number();
  auto copied = copy_entry(app, state, id, EntryUse::PasteWithKeys);
  if (!copied) co_return cv::unexpected(copied.error());
  platform::Platform& desktop = *state.shared().platform;
  const platform::WindowHandle target = desktop.focus_memory().remembered_window();
  // On a Wayland session an X client can name (and press keys into) Xwayland windows only: with a
  // native window worked in, none was remembered, and the desktop's portal presses the keys.
  const bool through_portal = target == 0 && desktop.desktop_facts().paste_route() == platform::PasteRoute::Portal;
  // Ctrl+V into a terminal types a control character; it takes a file list's paths as text.
  const bool terminal = *copied != EntryKind::Text && desktop.paste().is_terminal(target);
  const platform::PasteKeys keys = *copied == EntryKind::Text || terminal ? platform::PasteKeys::ShiftInsert
                                                                          : platform::PasteKeys::CtrlV;

  // The hide is carried out before it answers. No fixed wait follows: what the keys need is the
  // target in front, which the paste waits for.
  const auto popup = app.shell().window(kClipPopup);
  if (popup) (void)popup->hide();

  const auto failed = [](std::string message) -> CommandResult<> {
    log::warn(kTarget, "auto-paste failed", {{"error", message}});
    return fail_with(ErrorCode::paste_failed, std::move(message));
  };
  // Read on every paste: a portal that offers restore tokens takes it, and the next run then asks
  // no consent. The method makes no difference: no paste through the virtual keyboard is built.
  std::optional<std::string> token;
  {
    auto guard = core::lock_connection(state.shared().db);
    if (!guard) co_return failed(guard.error().text());
    auto stored = core::get_setting<std::string>(guard->connection(), "clipboard.paste_token");
    if (!stored) co_return failed(stored.error().text());
    token = std::move(*stored);
  }

  if (through_portal) {
    const auto popup_has_focus = [popup] { return popup && popup->is_focused().value_or(false); };
    // The clipboard moved on since the pick and holds the program's own offer.
    const auto pick_offered = [&clipboard, before_the_pick] {
      return clipboard.sequence_number() != before_the_pick && clipboard.owned_by_this_program();
    };
    auto pasted = co_await platform::paste_through_portal(app.runtime(), desktop.portal_keys(), desktop.paste(),
                                                          popup_has_focus, pick_offered, keys, hotkey_modifiers(app),
                                                          std::move(token), state.paste_stop.get_token());
    if (!pasted) co_return failed(std::move(pasted.error()));
    if (pasted->started_now) log::info(kTarget, "remote control started");
    if (pasted->restore_token) {
      auto guard = core::lock_connection(state.shared().db);
      if (!guard) co_return failed(guard.error().text());
      if (auto kept = core::set_setting(guard->connection(), "clipboard.paste_token", *pasted->restore_token); !kept)
        co_return failed(kept.error().text());
    }
    log::info(kTarget, "auto-pasted");
    co_return CommandResult<>();
  }

  if (terminal && *copied == EntryKind::Picture)
    co_return failed(std::string(platform::paste_text::kNoPictureInTerminal));
  auto pasted = co_await platform::paste_into(app.runtime(), desktop.paste(), target, keys, hotkey_modifiers(app));
  if (!pasted) co_return failed(std::move(pasted.error()));
  log::info(kTarget, "auto-pasted");
  co_return CommandResult<>();
}

CommandResult<ClipEntry> clip_pin(App& app, ClipboardState& state, std::int64_t id, bool pinned) {
  auto entry = with_connection(state,
                               [&](core::Connection& c) { return clipboard::ClipStore::set_pinned(c, id, pinned); });
  if (entry) announce(app);
  return entry;
}

CommandResult<> clip_delete(App& app, ClipboardState& state, std::int64_t id) {
  auto deleted = with_connection(
      state, [&](core::Connection& c) { return clipboard::ClipStore::delete_entry(c, state.images_dir, id); });
  if (deleted) announce(app);
  return deleted;
}

CommandResult<std::uint64_t> clip_clear(App& app, ClipboardState& state, bool keep_pinned) {
  auto removed = with_connection(
      state, [&](core::Connection& c) { return clipboard::ClipStore::clear(c, state.images_dir, keep_pinned); });
  if (removed) announce(app);
  return removed;
}

CommandResult<records::ClipStatus> clip_status(ClipboardState& state) { return app::clip_status(state, now_ms(state)); }

CommandResult<> clip_set_paused(App& app, bool paused, std::optional<std::uint32_t> minutes) {
  if (auto set = app::clip_set_paused(app, paused, minutes); !set)
    return cv::unexpected(core_error_to_ipc(set.error()));
  return {};
}

CommandResult<> clip_set_auto_paste(App& app, bool enabled) {
  if (auto set = app::clip_set_auto_paste(app, enabled); !set) return cv::unexpected(core_error_to_ipc(set.error()));
  return {};
}

CommandResult<> clip_set_paste_method(App& app, records::PasteMethod method) {
  if (auto set = app::clip_set_paste_method(app, method); !set) return cv::unexpected(core_error_to_ipc(set.error()));
  return {};
}

CommandResult<records::PasteInfo> clip_paste_info(ClipboardState& state) {
  records::PasteInfo info;
  info.method = state.paste_method.get();
  // No paste through the virtual keyboard is built, so that method is never in use, whatever
  // the device allows; the desktop's own way is.
  info.uinput_available = false;
  switch (state.shared().platform->desktop_facts().paste_route()) {
    case platform::PasteRoute::XKeys:
      info.effective = records::PasteMethod::Auto;
      info.native = true;
      info.needs_permission = false;
      break;
    case platform::PasteRoute::Portal:
      info.effective = records::PasteMethod::Portal;
      info.native = false;
      info.needs_permission = true;
      break;
  }
  return info;
}

// Recorded by the watcher like any copy: no own-write window, no event here.
// A sensitive text carries the marker, so no history keeps it, ours included.
CommandResult<> clipboard_write(App& app, std::string text, std::optional<bool> sensitive) {
  const auto sensitivity = sensitive.value_or(false) ? platform::TextSensitivity::Secret
                                                     : platform::TextSensitivity::Plain;
  return written(platform::write_clipboard_text(app.state()->platform->clipboard(), text, sensitivity));
}

CommandResult<> clip_accessibility_request() { return fail_with(ErrorCode::unsupported, "only needed on macOS"); }

rt::Task<CommandResult<>> clip_uinput_enable(ClipboardState& state) {
  co_return fail_with(ErrorCode::unsupported, instant_paste_refusal(state.shared().platform->desktop_facts()));
}

rt::Task<CommandResult<>> clip_uinput_disable(ClipboardState& state) {
  co_return fail_with(ErrorCode::unsupported, instant_paste_refusal(state.shared().platform->desktop_facts()));
}

}  // namespace commands

void ClipboardModule::register_commands(Dispatcher& d) {
  d.add("clip_list", &commands::clip_list);
  d.add("clip_search", &commands::clip_search);
  d.add("clip_copy", &commands::clip_copy);
  d.add("clip_paste", &commands::clip_paste);
  d.add("clip_pin", &commands::clip_pin);
  d.add("clip_delete", &commands::clip_delete);
  d.add("clip_clear", &commands::clip_clear);
  d.add("clip_status", &commands::clip_status);
  d.add("clip_set_paused", &commands::clip_set_paused);
  d.add("clip_set_auto_paste", &commands::clip_set_auto_paste);
  d.add("clip_set_paste_method", &commands::clip_set_paste_method);
  d.add("clip_paste_info", &commands::clip_paste_info);
  d.add("clipboard_write", &commands::clipboard_write);
  d.add("clip_accessibility_request", &commands::clip_accessibility_request);
  d.add("clip_uinput_enable", &commands::clip_uinput_enable);
  d.add("clip_uinput_disable", &commands::clip_uinput_disable);
}

}  // namespace cv::app
