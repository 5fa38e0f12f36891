// The system monitor module's command bodies; SysmonModule registers them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cv/records/sysmon.hpp"
#include "cv/rt/task.hpp"
#include "dispatch/command_error.hpp"
#include "dispatch/dispatcher.hpp"
#include "kernel/app.hpp"

namespace cv::app {

namespace commands {

CommandResult<records::SysmonView> sysmon_get(App& app);
CommandResult<records::SysmonView> sysmon_set_tray(App& app, records::Shown shown);

}  // namespace commands

}  // namespace cv::app
