#include "notes/notes.hpp"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cv/log.hpp"
#include "cv/notes/pictures.hpp"
#include "cv/notes/search.hpp"
#include "cv/notes/store.hpp"
#include "cv/platform/clipboard.hpp"
#include "cv/platform/clipboard_writer.hpp"
#include "cv/rt/thread.hpp"
#include "dispatch/send_event.hpp"
#include "kernel/state.hpp"
#include "kernel/store_call.hpp"
#include "notes/events.hpp"
#include "notes/module.hpp"

namespace cv::app {

namespace {

constexpr std::string_view kTarget = "corvantis_lib::commands::notes";
constexpr std::uint32_t kListLimit = 500;

using records::Note;

std::filesystem::path pictures_folder(const AppState& state) { return state.data_dir / "note-images"; }

template <class F>
auto with_connection(AppState& state, F&& body) {
  return with_store_connection(state, notes_error_to_ipc, std::forward<F>(body));
}

// After a change: the pages reload, then the sync loop wakes. A failed emit
// changes nothing about the answer.
void announce_change(App& app) {
  (void)send(app.shell(), events::notes_changed);
  app.links().sync_notes_changed();
}

template <class T>
CommandResult<T> announced(App& app, CommandResult<T> result) {
  if (result) announce_change(app);
  return result;
}

}  // namespace

CommandError notes_error_to_ipc(const notes::NotesError& e) {
  using E = notes::NotesError;
  if (e.is<E::NotFound>()) return command_error(ErrorCode::not_found, e.text(), "note_gone");
  if (e.is<E::Empty>()) return command_error(ErrorCode::invalid, e.text(), "note_empty");
  // The editor words a refused picture itself.
  if (e.is<E::Picture>()) return command_error(ErrorCode::invalid, e.text());
  // Nothing the user gave was wrong: the disk is full, or the database failed.
  return command_error(ErrorCode::internal, e.text(), storage_reason(e));
}

namespace commands {

CommandResult<std::vector<Note>> notes_list(AppState& state) {
  return with_connection(state, [](core::Connection& c) { return notes::list_notes(c, kListLimit); });
}

CommandResult<std::vector<Note>> notes_search(AppState& state, std::string query) {
  return with_connection(state, [&](core::Connection& c) { return notes::search_notes(c, query, kListLimit); });
}

CommandResult<std::optional<Note>> notes_get(AppState& state, std::string id) {
  return with_connection(state, [&](core::Connection& c) { return notes::find_note(c, id); });
}

CommandResult<Note> notes_create(App& app, AppState& state, std::optional<std::string> title, std::string body) {
  return announced(app, with_connection(state, [&](core::Connection& c) {
                     return notes::create_note(c, state.clock, title.value_or(""), body);
                   }));
}

CommandResult<Note> notes_update(App& app, AppState& state, std::string id, std::optional<std::string> title,
                                 std::optional<std::string> body, std::optional<bool> pinned,
                                 std::optional<std::int64_t> base_updated_at, std::optional<std::string> base_version) {
  // Counts as a change even when the store found nothing to write.
  return announced(app, with_connection(state, [&](core::Connection& c) {
                     return notes::update_note(
                         c, state.clock, id,
                         {std::move(title), std::move(body), pinned, base_updated_at, std::move(base_version)});
                   }));
}

CommandResult<> notes_delete(App& app, AppState& state, std::string id) {
  return announced(app,
                   with_connection(state, [&](core::Connection& c) { return notes::delete_note(c, state.clock, id); }));
}

CommandResult<Note> notes_restore(App& app, AppState& state, std::string id) {
  return announced(
      app, with_connection(state, [&](core::Connection& c) { return notes::restore_note(c, state.clock, id); }));
}

CommandResult<std::optional<std::string>> note_image(AppState& state, std::string hash) {
  auto url = notes::picture_data_url(pictures_folder(state), hash);
  if (!url) return cv::unexpected(notes_error_to_ipc(url.error()));
  return std::move(*url);
}

// On the blocking pool, as the catalogue says.
CommandResult<std::string> note_image_add(AppState& state, std::string data) {
  auto id = notes::add_picture_base64(pictures_folder(state), data);
  if (!id) return cv::unexpected(notes_error_to_ipc(id.error()));
  return std::move(*id);
}

// The picture file a program placed on the clipboard as PNG (X11 programs offer
// image/png), as it was placed: the import then decodes it once, where the
// clipboard's PNG made from its pixels would decode and encode the whole
// picture first, seconds for a large photograph. One byte more than the import
// takes is read, so a larger file is refused by the import with its message.
// Held by another program through all the attempts, the clipboard gives no
// picture.
struct ClipboardFile {
  bool opened = false;
  std::optional<platform::Bytes> png;
};

ClipboardFile clipboard_picture_file(platform::ClipboardService& clipboard) {
  std::lock_guard lock(clipboard.clipboard_lock());
  std::unique_ptr<platform::OpenClipboard> open;
  for (int attempt = 1; !(open = clipboard.try_open()); ++attempt) {
    if (attempt == kPictureOpenAttempts) return {};
    std::this_thread::sleep_for(platform::kWriteOpenPause);
  }
  const platform::ClipFormat png = clipboard.register_format("PNG");
  if (png == 0 || !open->is_format_available(png)) return {true, std::nullopt};
  return {true, open->read_block(png, notes::PictureLimits{}.max_input_bytes + 1)};
}

// On the blocking pool, as the catalogue says. A clipboard that holds no
// picture, is held by another program or holds one that cannot be read gives
// no picture; only pixels that cannot be made a PNG are a failure.
CommandResult<std::optional<std::string>> note_image_paste(AppState& state) {
  platform::ClipboardService& clipboard = state.platform->clipboard();
  std::optional<notes::PreparedPicture> picture;
  const ClipboardFile file = clipboard_picture_file(clipboard);
  if (!file.opened) return std::optional<std::string>();
  if (file.png)
    if (auto imported = notes::import_picture(*file.png)) picture = std::move(*imported);
  // Without a file that imports, the clipboard's pixels, as any picture on it is read.
  if (!picture) {
    auto png = platform::read_clipboard_image_png(clipboard);
    if (!png) return fail_with(ErrorCode::internal, std::move(png.error()));
    if (!*png) return std::optional<std::string>();
    auto imported = notes::import_picture(**png);
    if (!imported) return cv::unexpected(notes_error_to_ipc(imported.error()));
    picture = std::move(*imported);
  }
  if (auto stored = notes::store_picture(pictures_folder(state), *picture); !stored)
    return cv::unexpected(notes_error_to_ipc(stored.error()));
  return std::optional<std::string>(std::move(picture->id));
}

}  // namespace commands

void NotesModule::register_commands(Dispatcher& d) {
  d.add("notes_list", &commands::notes_list);
  d.add("notes_search", &commands::notes_search);
  d.add("notes_get", &commands::notes_get);
  d.add("notes_create", &commands::notes_create);
  d.add("notes_update", &commands::notes_update);
  d.add("notes_delete", &commands::notes_delete);
  d.add("notes_restore", &commands::notes_restore);
  d.add("note_image", &commands::note_image);
  d.add("note_image_add", &commands::note_image_add);
  d.add("note_image_paste", &commands::note_image_paste);
}

namespace {

// One pass, with the database lock held from the reading of the references
// to the last deletion.
void clean_note_pictures(AppState& state, std::chrono::seconds min_age) {
  auto guard = core::lock_connection(state.db);
  if (!guard) {
    log::warn(kTarget, "cleaning note pictures failed", {{"error", guard.error().text()}});
    return;
  }
  const auto removed = notes::remove_unused_pictures(guard->connection(), pictures_folder(state), min_age);
  if (!removed) log::warn(kTarget, "cleaning note pictures failed", {{"error", removed.error().text()}});
  else if (*removed > 0) log::info(kTarget, "unused note pictures deleted", {{"removed", *removed}});
}

}  // namespace

void announce_arrivals(App& app, bool notes, bool pictures) {
  if (notes) (void)send(app.shell(), events::notes_changed);
  if (pictures) (void)send(app.shell(), events::notes_pictures);
}

PassThread start_note_picture_cleanup(App& app, NotePictureCleanup schedule) {
  std::weak_ptr<AppState> handle = app.state_handle();
  return PassThread::start("cv-note-images",
                           [handle = std::move(handle), schedule = std::move(schedule)](std::stop_token stop) {
                             if (!schedule.pause(schedule.first_delay, stop)) return;
                             for (;;) {
                               {
                                 const std::shared_ptr<AppState> state = handle.lock();
                                 if (!state) return;
                                 clean_note_pictures(*state, schedule.min_age);
                               }
                               if (!schedule.pause(schedule.period, stop)) return;
                             }
                           });
}

}  // namespace cv::app
