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
          {"ports_kill", {uint32("pid"), boolean("force")}, M::Sync, nothing},
          {"ports_is_alive", {uint32("pid")}, M::Sync, answer<bool>},
          {"ports_open", {handle, uint16("port")}, M::Sync, nothing},
          {"ports_stop_container", {text("id")}, M::Async, nothing},  // never succeeds here
      },
      {},
  };
}

}  // namespace cv::app
