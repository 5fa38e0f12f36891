// The ports module's command bodies; PortsModule registers them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cv/records/ports.hpp"
#include "cv/rt/task.hpp"
#include "dispatch/command_error.hpp"
#include "dispatch/dispatcher.hpp"
#include "kernel/app.hpp"

namespace cv::app {

namespace commands {

// Declares free functions that list ports, end or probe a process, open a port's address and
// refuse a container stop; four answer directly, while ports_stop_container is a coroutine that
// keeps its own copy of the id.
CommandResult<std::vector<records::PortEntry>> ports_scan();
CommandResult<> ports_kill(std::uint32_t pid, bool force, std::uint16_t port, std::optional<std::int64_t> started);
CommandResult<bool> ports_is_alive(std::uint32_t pid, std::optional<std::int64_t> started);
CommandResult<> ports_open(App& app, std::uint16_t port);
rt::Task<CommandResult<>> ports_stop_container(std::string id);

}  // namespace commands

}  // namespace cv::app
