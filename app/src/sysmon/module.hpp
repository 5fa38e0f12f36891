// The system monitor module: its state (the sampler, the newest sample, the metrics shown and
// the tray it keeps), the thread "cv-sysmon" and the system tab's commands.
#pragma once

#include <memory>
#include <string_view>
#include <utility>

#include "cv/records/sysmon.hpp"
#include "kernel/app.hpp"
#include "kernel/module.hpp"
#include "sysmon/sysmon.hpp"

namespace cv::app {

class Dispatcher;

class SysmonModule final : public ModuleWith<SysmonState> {
 public:
  // `shown` as start-up read it.
  SysmonModule(App& app, std::shared_ptr<AppState> shared, SysmonServices services, records::Shown shown)
      : ModuleWith(std::make_shared<SysmonState>(std::move(shared), std::move(services), shown)), app_(app) {}

  static void register_commands(Dispatcher& dispatcher);

  std::string_view name() const override { return "sysmon"; }
  void start() override { spawn_sysmon_thread(app_); }
  // The channel closes and the thread is joined.
  void stop() override { stop_sysmon_thread(state()); }

 private:
  App& app_;
};

}  // namespace cv::app
