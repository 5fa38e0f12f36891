// The rows of the catalogues of commands and events that belong to the hotkeys module.
#include "dispatch/catalogue_rows.hpp"

#include <cstdint>

#include "cv/records/hotkeys.hpp"

namespace cv::app {

CatalogueRows hotkeys_catalogue() {
  using namespace catalogue_rows;
  using namespace records;
  return {
      {
          {"hotkeys_get", {state}, M::Sync, answer<HotkeysView>},
          {"hotkeys_set", {handle, state, text("target"), text("accel")}, M::Sync, answer<HotkeyConfig>},
          {"hotkeys_reset", {handle, state}, M::Sync, answer<HotkeyConfig>},
          {"hotkeys_check", {handle, text("target"), text("accel")}, M::AsyncPool, answer<HotkeyCheck>},
          {"hotkeys_suspend", {handle}, M::AsyncPool, nothing},
          {"hotkeys_resume", {handle}, M::AsyncPool, nothing},
      },
      {},
  };
}

}  // namespace cv::app
