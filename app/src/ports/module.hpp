// The ports module: the ports tab's commands, which ask the system each time and keep nothing.
#pragma once

#include <string_view>

#include "kernel/module.hpp"

namespace cv::app {

class Dispatcher;

class PortsModule final : public Module {
 public:
  static void register_commands(Dispatcher& dispatcher);

  std::string_view name() const override { return "ports"; }
  void start() override {}
  void stop() override {}
};

}  // namespace cv::app
