#include "commands/command_error.hpp"

namespace cv::app {

CommandError core_error_to_ipc(const core::CoreError& e) { return command_error("internal", e.display()); }

json::Value command_error_to_rejection(const CommandError& e) {
  json::Value v = json::Value::object();
  v["code"] = std::string(e.code);
  v["message"] = e.message;
  return v;
}

}  // namespace cv::app
