// The sync module: its state (the status the pages show, the loop's wake-up, the account's
// secrets and the configuration generation), the thread "cv-sync" and the sync commands.
#pragma once

#include <memory>
#include <string_view>
#include <utility>

#include "kernel/app.hpp"
#include "kernel/module.hpp"
#include "sync/sync.hpp"

namespace cv::app {

class Dispatcher;

class SyncModule final : public ModuleWith<SyncState> {
 public:
  SyncModule(App& app, std::shared_ptr<AppState> shared, SyncServices services)
      : ModuleWith(std::make_shared<SyncState>(std::move(shared), std::move(services))), app_(app) {}

  static void register_commands(Dispatcher& dispatcher);

  std::string_view name() const override { return "sync"; }
  void start() override { start_sync(app_); }
  // A request in flight ends at its next progress check; the loop is joined.
  void stop() override { stop_sync(state()); }

 private:
  App& app_;
};

}  // namespace cv::app
