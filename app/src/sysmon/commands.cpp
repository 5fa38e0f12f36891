// The system tab's two commands: the load with the metrics the tray shows, and
// the choice of those metrics, stored first; a failed store changes nothing
// and sends nothing.
#include "sysmon/commands.hpp"
#include "cv/core/settings.hpp"
#include "cv/json/codec.hpp"
#include "dispatch/send_event.hpp"
#include "kernel/state.hpp"
#include "sysmon/events.hpp"
#include "sysmon/module.hpp"
#include "sysmon/sysmon.hpp"

namespace cv::app {

namespace {

CommandResult<SysmonState*> sysmon_state_of(App& app) {
  if (SysmonState* monitor = app.state_of<SysmonState>()) return monitor;
  return fail_with(ErrorCode::internal, "the application state is not ready");
}

}  // namespace

namespace commands {

CommandResult<records::SysmonView> sysmon_get(App& app) {
  auto monitor = sysmon_state_of(app);
  if (!monitor) return cv::unexpected(std::move(monitor.error()));
  records::SysmonLoad load = cached_sysmon_snapshot(**monitor);
  return records::SysmonView{std::move(load), (*monitor)->shown.get()};
}

CommandResult<records::SysmonView> sysmon_set_tray(App& app, records::Shown shown) {
  auto found = sysmon_state_of(app);
  if (!found) return cv::unexpected(std::move(found.error()));
  SysmonState& monitor = **found;
  {
    std::lock_guard one_at_a_time(monitor.set_tray_mutex);
    {
      auto guard = core::lock_connection(monitor.shared().db);
      if (!guard) return cv::unexpected(core_error_to_ipc(guard.error()));
      if (auto stored = core::set_setting(guard->connection(), "sysmon.tray", shown); !stored)
        return cv::unexpected(core_error_to_ipc(stored.error()));
    }
    monitor.shown.with([&](records::Shown& in_force) { in_force = shown; });
  }
  // The icon is the thread's: its next pass rebuilds it with the new bars, or removes it.
  monitor.forget_tray.store(true);
  wake_sysmon_thread(monitor);
  records::SysmonView view{cached_sysmon_snapshot(monitor), monitor.shown.get()};
  (void)send(app.shell(), events::sysmon_settings, view);
  return view;
}

}  // namespace commands

void SysmonModule::register_commands(Dispatcher& d) {
  d.add("sysmon_get", &commands::sysmon_get);
  d.add("sysmon_set_tray", &commands::sysmon_set_tray);
}

}  // namespace cv::app
