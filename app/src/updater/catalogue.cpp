// The rows of the catalogues of commands and events that belong to the updater module.
#include "dispatch/catalogue_rows.hpp"

#include <cstdint>

#include "cv/records/updater.hpp"
#include "updater/events.hpp"

namespace cv::app {

CatalogueRows updater_catalogue() {
  using namespace catalogue_rows;
  using namespace records;
  return {
      {
          {"update_status", {handle}, M::Sync, answer<UpdateInfo>},
          {"update_check", {handle}, M::Async, answer<UpdateInfo>},
          {"update_install", {handle}, M::Async, nothing},  // no answer on success: the program restarts
          {"update_set_auto", {handle, boolean("enabled")}, M::Sync, answer<UpdateInfo>},
      },
      {event(events::update_status)},
  };
}

}  // namespace cv::app
