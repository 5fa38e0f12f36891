// The rows of the catalogues of commands and events that belong to the clipboard module.
#include "dispatch/catalogue_rows.hpp"

#include <cstdint>

#include "clipboard/events.hpp"
#include "cv/records/clipboard.hpp"

namespace cv::app {

// Each row gives a command's name, its arguments, how it runs and what it answers. Pasting and the
// two uinput commands are the asynchronous ones here; the rest are synchronous. An argument made
// with an `opt_` helper may be left out: without "minutes", for example, clip_set_paused sets a
// pause that has no end.
CatalogueRows clipboard_catalogue() {
  using namespace catalogue_rows;
  using namespace records;
  // The first list holds the commands, the second the events. The capture code sends both events
  // without a value, so a page that hears of a change has to ask again, through clip_list or
  // clip_status, to learn what is different.
  return {
      {
          {"clip_list", {state, opt_uint32("limit"), opt_text("kind")}, M::Sync, answer<vector<ClipEntry>>},
          {"clip_search",
           {state, text("query"), opt_uint32("limit"), opt_text("kind")},
           M::Sync,
           answer<vector<ClipEntry>>},
          {"clip_copy", {handle, state, int64("id")}, M::Sync, nothing},
          {"clip_paste", {handle, int64("id")}, M::Async, nothing},
          {"clip_pin", {handle, state, int64("id"), boolean("pinned")}, M::Sync, answer<ClipEntry>},
          {"clip_delete", {handle, state, int64("id")}, M::Sync, nothing},
          {"clip_clear", {handle, state, boolean("keepPinned")}, M::Sync, answer<std::uint64_t>},
          {"clip_status", {state}, M::Sync, answer<ClipStatus>},
          {"clip_set_paused", {handle, boolean("paused"), opt_uint32("minutes")}, M::Sync, nothing},
          {"clip_set_auto_paste", {handle, boolean("enabled")}, M::Sync, nothing},
          {"clip_set_paste_method", {handle, record<PasteMethod>("method")}, M::Sync, nothing},
          {"clip_paste_info", {state}, M::Sync, answer<PasteInfo>},
          {"clip_uinput_enable", {state}, M::Async, nothing},    // never succeeds here
          {"clip_uinput_disable", {state}, M::Async, nothing},   // never succeeds here
          {"clip_accessibility_request", {}, M::Sync, nothing},  // never succeeds here
          {"clipboard_write", {handle, text("text"), opt_bool("sensitive")}, M::Sync, nothing},
      },
      {event(events::clipboard_changed), event(events::clipboard_disk_full)},
  };
}

}  // namespace cv::app
