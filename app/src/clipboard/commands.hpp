// The clipboard module's command bodies; ClipboardModule registers them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cv/clipboard/store.hpp"
#include "cv/records/clipboard.hpp"
#include "cv/rt/task.hpp"
#include "dispatch/command_error.hpp"
#include "dispatch/dispatcher.hpp"
#include "kernel/app.hpp"

namespace cv::app {

struct ClipboardState;

// The clipboard store's failures with their display text and the reason the pages word.
CommandError clip_store_error_to_ipc(const clipboard::ClipStoreError& e);

namespace commands {

CommandResult<std::vector<records::ClipEntry>> clip_list(ClipboardState& state, std::optional<std::uint32_t> limit,
                                                         std::optional<std::string> kind);
CommandResult<std::vector<records::ClipEntry>> clip_search(ClipboardState& state, std::string query,
                                                           std::optional<std::uint32_t> limit,
                                                           std::optional<std::string> kind);
CommandResult<> clip_copy(App& app, ClipboardState& state, std::int64_t id);
rt::Task<CommandResult<>> clip_paste(App& app, std::int64_t id);
CommandResult<records::ClipEntry> clip_pin(App& app, ClipboardState& state, std::int64_t id, bool pinned);
CommandResult<> clip_delete(App& app, ClipboardState& state, std::int64_t id);
CommandResult<std::uint64_t> clip_clear(App& app, ClipboardState& state, bool keep_pinned);
CommandResult<records::ClipStatus> clip_status(ClipboardState& state);
CommandResult<> clip_set_paused(App& app, bool paused, std::optional<std::uint32_t> minutes);
CommandResult<> clip_set_auto_paste(App& app, bool enabled);
CommandResult<> clip_set_paste_method(App& app, records::PasteMethod method);
CommandResult<records::PasteInfo> clip_paste_info(ClipboardState& state);
CommandResult<> clipboard_write(App& app, std::string text, std::optional<bool> sensitive);
// What this platform does not offer.
CommandResult<> clip_accessibility_request();
rt::Task<CommandResult<>> clip_uinput_enable(ClipboardState& state);
rt::Task<CommandResult<>> clip_uinput_disable(ClipboardState& state);

}  // namespace commands

// Why an entry goes back on the clipboard.
enum class EntryUse {
  Copy,           // clip_copy: the entry becomes the newest and pages hear of it
  PasteWithKeys,  // clip_paste: as Copy, and a text goes where the paste keys read it
  OfferAgain,     // the program that copied it went away: the history stays as it is
};

// What an entry put back on the clipboard holds.
enum class EntryKind { Text, Files, Picture };

// The body of clip_copy, shared with clip_paste and the capture: puts the
// entry back on the clipboard, inside the own-write window (but for
// OfferAgain), and answers its kind.
CommandResult<EntryKind> copy_entry(App& app, ClipboardState& clip, std::int64_t id, EntryUse use = EntryUse::Copy);

}  // namespace cv::app
