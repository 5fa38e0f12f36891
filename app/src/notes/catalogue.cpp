// The rows of the catalogues of commands and events that belong to the notes module.
#include "dispatch/catalogue_rows.hpp"

#include <cstdint>

#include "cv/records/notes.hpp"
#include "notes/events.hpp"

namespace cv::app {

// A row's arguments stand in the order of the handler's parameters: for notes_get, `state` then
// "id", as in commands::notes_get. Names, order and answer types have to change together with the
// handlers.
CatalogueRows notes_catalogue() {
  using namespace catalogue_rows;
  using namespace records;
  // `handle` goes to the four commands that announce a change to the notes, since their handlers
  // need the App for it. The two that store a picture announce nothing; they run on the pool,
  // where the paste may sleep between attempts to open the clipboard.
  return {
      {
          {"notes_list", {state}, M::Sync, answer<vector<Note>>},
          {"notes_search", {state, text("query")}, M::Sync, answer<vector<Note>>},
          {"notes_get", {state, text("id")}, M::Sync, answer<optional<Note>>},
          {"notes_create", {handle, state, opt_text("title"), text("body")}, M::Sync, answer<Note>},
          {"notes_update",
           {handle, state, text("id"), opt_text("title"), opt_text("body"), opt_bool("pinned"),
            opt_int64("baseUpdatedAt"), opt_text("baseVersion")},
           M::Sync,
           answer<Note>},
          {"notes_delete", {handle, state, text("id")}, M::Sync, nothing},
          {"notes_restore", {handle, state, text("id")}, M::Sync, answer<Note>},
          {"note_image", {state, text("hash")}, M::Sync, answer<optional<string>>},
          {"note_image_add", {state, text("data")}, M::AsyncPool, answer<string>},
          {"note_image_paste", {state}, M::AsyncPool, answer<optional<string>>},
      },
      {event(events::notes_changed), event(events::notes_pictures)},
  };
}

}  // namespace cv::app
