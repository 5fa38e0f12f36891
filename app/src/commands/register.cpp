/*
 * Adds five bodies to the dispatcher by name; an add throws if the catalogue lacks the name or
 * disagrees with the signature.
 */
#include "commands/commands.hpp"

namespace cv::app {

void register_commands(Dispatcher& d) {
  using namespace commands;
  d.add("app_quit", &app_quit);
  d.add("clip_accessibility_request", &clip_accessibility_request);
  d.add("clip_uinput_enable", &clip_uinput_enable);
  d.add("clip_uinput_disable", &clip_uinput_disable);
  d.add("ports_stop_container", &ports_stop_container);
}

}  // namespace cv::app
