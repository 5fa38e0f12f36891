#pragma once

#include "cv/shell/headless/headless_shell.hpp"

namespace cv::app::test {

inline shell::ShellOptions headless_options() {
  shell::ShellOptions o;
  o.app_identifier = "org.corvantis.test";
  o.app_name = "Corvantis";
  return o;
}

}  // namespace cv::app::test
