// The update commands: the status, the auto-check switch, a check and an install.
#include "cv/core/settings.hpp"
#include "dispatch/send_event.hpp"
#include "kernel/state.hpp"
#include "updater/events.hpp"
#include "updater/module.hpp"
#include "updater/updater.hpp"

namespace cv::app {

namespace commands {

CommandResult<records::UpdateInfo> update_status(App& app) { return update_info(app); }

CommandResult<records::UpdateInfo> update_set_auto(App& app, bool enabled) {
  UpdateState& updates = app.module_state<UpdateState>();
  {
    // The inner block ends the hold on the connection before the event goes out. Both failures
    // return from here, so the switch in memory changes only once the new value is stored.
    auto guard = core::lock_connection(updates.shared().db);
    if (!guard) return cv::unexpected(core_error_to_ipc(guard.error()));
    if (auto stored = core::set_setting(guard->connection(), "update.auto_check", enabled); !stored)
      return cv::unexpected(core_error_to_ipc(stored.error()));
  }
  updates.auto_check.with([enabled](bool& on) { on = enabled; });
  (void)send(app.shell(), events::update_status, update_info(app));
  return update_info(app);
}

// A failed check is no command error: the answer is the update information with the status the
// check left behind, or the running one when the updater was busy.
rt::Task<CommandResult<records::UpdateInfo>> update_check(App& app) {
  co_await check_for_update(app);
  co_return update_info(app);
}

rt::Task<CommandResult<>> update_install(App& app) {
  auto installed = co_await install_update(app);
  if (!installed)
    co_return cv::unexpected(command_error(ErrorCode::update_failed, std::move(installed.error().text),
                                           std::move(installed.error().reason)));
  // install_update returns just failures, so this line serves the return type; a successful
  // install ends in the restart.
  co_return CommandResult<>{};
}

}  // namespace commands

void UpdaterModule::register_commands(Dispatcher& d) {
  d.add("update_status", &commands::update_status);
  d.add("update_set_auto", &commands::update_set_auto);
  d.add("update_check", &commands::update_check);
  d.add("update_install", &commands::update_install);
}

}  // namespace cv::app
