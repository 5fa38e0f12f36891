// The rows of the catalogues of commands and events that belong to the sync module.
#include "dispatch/catalogue_rows.hpp"

#include <cstdint>

#include "cv/records/sync.hpp"
#include "sync/events.hpp"

namespace cv::app {

// Pairs each command's name with its arguments, mode and answer type, then lists the module's one
// event.
CatalogueRows sync_catalogue() {
  using namespace catalogue_rows;
  using namespace records;
  // The two M::Sync rows work on local state; the AsyncPool ones may read the keyring or call the
  // service. sync_check_code has no handle because its function takes just the code.
  return {
      {
          {"sync_status", {state}, M::Sync, answer<SyncStatus>},
          {"sync_enable", {handle, text("passphrase")}, M::AsyncPool, answer<SyncSetup>},
          {"sync_join", {handle, text("code"), text("secret")}, M::AsyncPool, nothing},
          {"sync_code", {handle}, M::AsyncPool, answer<string>},
          {"sync_unlock", {handle, text("secret")}, M::AsyncPool, nothing},
          {"sync_check_code", {text("code")}, M::AsyncPool, nothing},
          {"sync_now", {handle}, M::Sync, nothing},
          {"sync_disconnect", {handle, boolean("deleteCloud")}, M::AsyncPool, nothing},
      },
      {event(events::sync_status)},
  };
}

}  // namespace cv::app
