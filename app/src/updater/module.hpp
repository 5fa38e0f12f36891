// The updater module: its state (the status, the release a check kept, the auto-check switch and
// the service), the thread "cv-updater" and the update commands.
#pragma once

#include <memory>
#include <string_view>
#include <utility>

#include "cv/updater/updater.hpp"
#include "kernel/app.hpp"
#include "kernel/module.hpp"
#include "updater/updater.hpp"

namespace cv::app {

class Dispatcher;

class UpdaterModule final : public ModuleWith<UpdateState> {
 public:
  // `auto_check` as start-up read it.
  UpdaterModule(App& app, std::shared_ptr<AppState> shared, std::shared_ptr<updater::Updater> service,
                Restarter restart, bool auto_check)
      : ModuleWith(
            std::make_shared<UpdateState>(std::move(shared), std::move(service), std::move(restart), auto_check)),
        app_(app) {}

  static void register_commands(Dispatcher& dispatcher);

  std::string_view name() const override { return "updater"; }
  void start() override { spawn_updater_thread(app_); }
  // Its waits and any transfer end at once; a check it was running reports its end first.
  void stop() override { stop_updater_thread(state()); }

 private:
  App& app_;
};

}  // namespace cv::app
