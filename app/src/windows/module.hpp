// The windows module: its state (the pages' focus reports) and their commands. Showing and
// toggling a window is windows.hpp's, reached by other modules through Links; the module has no
// pass of its own.
#pragma once

#include <memory>
#include <string_view>
#include <utility>

#include "kernel/module.hpp"
#include "windows/windows.hpp"

namespace cv::app {

class Dispatcher;

class WindowsModule final : public ModuleWith<WindowsState> {
 public:
  explicit WindowsModule(std::shared_ptr<AppState> shared)
      : ModuleWith(std::make_shared<WindowsState>(std::move(shared))) {}

  static void register_commands(Dispatcher& dispatcher);

  std::string_view name() const override { return "windows"; }
  void start() override {}
  void stop() override {}
};

}  // namespace cv::app
