// The rows of the catalogues of commands and events that belong to the system monitor module.
#include "dispatch/catalogue_rows.hpp"

#include <cstdint>

#include "cv/records/sysmon.hpp"
#include "sysmon/events.hpp"

namespace cv::app {

CatalogueRows sysmon_catalogue() {
  using namespace catalogue_rows;
  using namespace records;
  return {
      {
          {"sysmon_get", {handle}, M::AsyncPool, answer<SysmonView>},
          {"sysmon_set_tray", {handle, record<Shown>("shown")}, M::AsyncPool, answer<SysmonView>},
      },
      {event(events::sysmon_settings)},
  };
}

}  // namespace cv::app
