// The rows of the catalogues of commands and events that belong to the windows module.
#include "dispatch/catalogue_rows.hpp"

#include <cstdint>

#include "cv/records/windows.hpp"
#include "windows/events.hpp"

namespace cv::app {

CatalogueRows windows_catalogue() {
  using namespace catalogue_rows;
  using namespace records;
  return {
      {
          {"diag_focus_report", {state, record<FocusReport>("report")}, M::Sync, nothing},
          {"diag_focus_stats", {state}, M::Sync, answer<FocusStats>},
      },
      {event(events::window_shown), event(events::window_toggle_tab), event(events::window_paste_picture),
       event(events::window_active)},
  };
}

}  // namespace cv::app
