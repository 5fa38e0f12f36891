// The rows of the catalogues of commands and events that belong to the runtimes module.
#include "dispatch/catalogue_rows.hpp"

#include <cstdint>

#include "cv/records/runtimes.hpp"
#include "runtimes/events.hpp"

namespace cv::app {

// Builds the table that gives each runtimes command its name, its arguments, the way it is run and
// the type of its answer, followed by the module's two events. The names are the ones
// RuntimesModule::register_commands adds, so a command added or renamed has to change in both
// places.
CatalogueRows runtimes_catalogue() {
  using namespace catalogue_rows;
  using namespace records;
  // Arguments stand in the order of the C++ parameters: runtimes_upgrade lists handle, lang, from,
  // to, as its body takes them. Rows that start with handle run on the pool, because their bodies
  // may detect, list or wait; rows that start with state are Sync.
  return {
      {
          {"runtimes_scan", {handle, boolean("force")}, M::AsyncPool, answer<vector<Runtime>>},
          {"runtimes_available", {handle, text("lang")}, M::AsyncPool, answer<VersionsList>},
          {"runtimes_available_cancel", {state, text("lang")}, M::Sync, nothing},
          {"runtimes_run", {handle, text("lang"), text("action"), text("version")}, M::AsyncPool, nothing},
          {"runtimes_cancel", {state}, M::Sync, nothing},
          {"runtimes_upgrade", {handle, text("lang"), text("from"), text("to")}, M::AsyncPool, nothing},
          {"runtimes_updates", {handle}, M::AsyncPool, answer<vector<VersionChange>>},
          {"runtimes_job", {state}, M::Sync, answer<optional<RuntimeJob>>},
          {"runtimes_shell_fix", {handle, text("lang")}, M::AsyncPool, answer<ShellFix>},
          {"runtimes_shell_apply", {handle, text("lang")}, M::AsyncPool, answer<ShellApplied>},
          {"runtimes_shell_undo", {handle, text("lang")}, M::AsyncPool, answer<bool>},
          {"runtimes_pick_folder", {handle}, M::AsyncPool, answer<optional<string>>},
          {"runtimes_auto_apply", {handle}, M::AsyncPool, answer<AutoApply>},
          {"runtimes_set_auto_apply", {handle, boolean("on")}, M::AsyncPool, answer<ShellApplied>},
          {"runtimes_project_get", {handle, text("dir"), text("lang")}, M::AsyncPool, answer<ProjectPin>},
          {"runtimes_project_set", {handle, text("dir"), text("lang"), text("version")}, M::AsyncPool, answer<string>},
      },
      {event(events::runtimes_changed), event(events::runtimes_job)},
  };
}

}  // namespace cv::app
