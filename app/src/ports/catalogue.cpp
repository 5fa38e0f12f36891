// The rows of the catalogues of commands and events that belong to the ports module.
#include "dispatch/catalogue_rows.hpp"

#include <cstdint>

#include "cv/records/ports.hpp"

namespace cv::app {

CatalogueRows ports_catalogue() {
  using namespace catalogue_rows;
  using namespace records;
  return {
      {
          {"ports_scan", {}, M::AsyncPool, answer<vector<PortEntry>>},
          // The row's port and start time name the process the user saw.
          {"ports_kill", {uint32("pid"), boolean("force"), uint16("port"), opt_int64("started")}, M::Sync, nothing},
          {"ports_is_alive", {uint32("pid"), opt_int64("started")}, M::Sync, answer<bool>},
          // Off the UI thread: it asks the port whether it speaks TLS and watches the opener.
          {"ports_open", {handle, uint16("port")}, M::AsyncPool, nothing},
          {"ports_stop_container", {text("id")}, M::Async, nothing},  // never succeeds here
      },
      {},
  };
}

}  // namespace cv::app
