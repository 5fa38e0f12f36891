// The shell configuration compiled into the program: who it is, which
// windows exist and how each looks, and the policy its pages run under.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cv/shell/window.hpp"

namespace cv::app {

// Also read before the configuration is built: a "quit" looks for the running
// instance by it.
inline constexpr std::string_view kAppIdentifier = "app.corvantis.desktop";

struct ShellConfig {
  std::string product_name;
  std::string version;         // semantic version, reported by app_info
  std::string app_identifier;  // names the data and log folders and the single instance
  std::string content_security_policy;
  std::vector<shell::WindowConfig> windows;  // created hidden, in this order, at start-up
};

// Built once per process before the shell starts.
ShellConfig generated_context();

}  // namespace cv::app
