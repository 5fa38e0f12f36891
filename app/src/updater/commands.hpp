// The updater module's commands: their registration.
#pragma once

#include "dispatch/dispatcher.hpp"

namespace cv::app {

void register_update_commands(Dispatcher& dispatcher);

}  // namespace cv::app
