// The runtimes module: its state (the library's detection, caches and job record, and the job
// thread), the first detection after start-up and the versions tab's commands.
#pragma once

#include <memory>
#include <string_view>
#include <utility>

#include "cv/runtimes/state.hpp"
#include "kernel/app.hpp"
#include "kernel/module.hpp"
#include "runtimes/runtimes_jobs.hpp"

namespace cv::app {

class Dispatcher;

class RuntimesModule final : public ModuleWith<RuntimesModuleState> {
 public:
  RuntimesModule(App& app, std::shared_ptr<AppState> shared, runtimes::RuntimesServices services)
      : ModuleWith(std::make_shared<RuntimesModuleState>(std::move(shared), std::move(services))), app_(app) {}

  static void register_commands(Dispatcher& dispatcher);

  std::string_view name() const override { return "runtimes"; }
  void start() override { start_runtimes_warm_up(app_); }
  // A version change is cancelled and its thread joined: it writes to the state.
  void stop() override { stop_runtimes_jobs(state().jobs); }

 private:
  App& app_;
};

}  // namespace cv::app
