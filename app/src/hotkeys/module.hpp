// The hotkeys module: its state (the bindings in force and how this session binds keys), their
// registration at the start and removal at the exit, and the hotkey commands.
#pragma once

#include <memory>
#include <string_view>
#include <utility>

#include "hotkeys/hotkeys.hpp"
#include "kernel/app.hpp"
#include "kernel/module.hpp"

namespace cv::app {

class Dispatcher;

class HotkeysModule final : public ModuleWith<HotkeysState> {
 public:
  // `strategy` as start-up chose it for the session, `config` as it read it.
  HotkeysModule(App& app, std::shared_ptr<AppState> shared, HotkeyStrategy strategy, HotkeyConfig config)
      : ModuleWith(std::make_shared<HotkeysState>(std::move(shared), strategy, std::move(config))), app_(app) {}

  static void register_commands(Dispatcher& dispatcher);

  std::string_view name() const override { return "hotkeys"; }
  // A refused binding is logged; the program runs on without it.
  void start() override;
  // A failure is logged where it happens; there is nobody left to tell.
  void stop() override { (void)unregister_hotkeys(app_, state().strategy); }

 private:
  App& app_;
};

}  // namespace cv::app
