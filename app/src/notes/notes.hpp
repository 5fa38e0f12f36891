// The notes area: how a notes error reaches the pages, and the daily clean-up
// of the note pictures that no note refers to. The bodies of the notes
// commands are notes.cpp's; NotesModule (module.hpp) registers them.
#pragma once

#include <chrono>
#include <memory>

#include "cv/notes/error.hpp"
#include "dispatch/command_error.hpp"
#include "dispatch/dispatcher.hpp"
#include "kernel/app.hpp"
#include "kernel/pass_thread.hpp"

namespace cv::app {

// How often a picture paste tries to open the clipboard: the history may be
// reading the same picture as it was copied, which takes a while for a big
// one, so about 3 s against the X clipboard (each try waits up to 25 ms).
inline constexpr int kPictureOpenAttempts = 100;

// "not_found" for a missing note, "invalid" for an empty note or a refused
// picture, "internal" otherwise; the message is the error's own text, the
// reason "note_gone", "note_empty" or the storage_reason (none for a picture,
// which the editor words itself).
CommandError notes_error_to_ipc(const notes::NotesError& e);

// Notes, or pictures of notes, arrived from another device: the pages hear of each.
void announce_arrivals(App& app, bool notes, bool pictures);

// When the clean-up runs. The program keeps the defaults; tests pass a
// pause of their own to step through the passes.
struct NotePictureCleanup {
  std::chrono::seconds first_delay{60};
  std::chrono::seconds period{86400};   // of rest after each pass
  std::chrono::seconds min_age{86400};  // since a picture's last modification
  PassPause pause = pause_unless_stopped;
};

// Starts the thread "cv-note-images" and returns at once with it; a thread
// that cannot be started is let go. Each pass holds the database lock
// throughout. The thread keeps no hold on the state: it ends at the first
// wake-up after the state is gone, or at once when it is stopped. Call it
// after the state is managed.
[[nodiscard]] PassThread start_note_picture_cleanup(App& app, NotePictureCleanup schedule = {});

}  // namespace cv::app
