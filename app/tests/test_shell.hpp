#pragma once

#include <memory>

#include "config/permissions.hpp"
#include "cv/shell/headless/headless_shell.hpp"

namespace cv::app::test {

inline shell::ShellOptions headless_options() {
  shell::ShellOptions o;
  o.app_identifier = "org.corvantis.test";
  o.app_name = "Corvantis";
  return o;
}

// With the permissions the program grants its pages, which the shell's own commands need.
inline shell::ShellOptions page_options() {
  auto o = headless_options();
  auto authority = resolve(permission_catalogue(), window_capability());
  o.authority = std::make_shared<const shell::CommandAuthority>(std::move(*authority));
  return o;
}

}  // namespace cv::app::test
