// Start-up, the commands of the command line and of later launches, and the
// exit handler.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "config/shell_config.hpp"
#include "cv/core/db.hpp"
#include "cv/expected.hpp"
#include "kernel/app.hpp"
#include "kernel/cli.hpp"
#include "kernel/program.hpp"

namespace cv::app {

// The migration modules the database is opened with, in the order they are
// applied after the core module's own: notes, then clipboard.
std::span<const core::Module* const> migration_modules();

// Turns the assembled shell into the running program; an error text ends
// start-up. Runs once on the UI thread when the event loop is ready; the state
// and the modules it builds take over `services`.
cv::expected<void, std::string> setup(App& app, const ShellConfig& config, const CliCommand& command,
                                      ProgramServices services);

// Carries out a command of the command line; `request_ms` is when it arrived.
void handle_command(App& app, const CliCommand& command, std::int64_t request_ms);

// A later launch handed over its arguments (program name first).
void on_second_instance(App& app, const std::vector<std::string>& args, const std::filesystem::path& cwd);

void on_exit(App& app);

}  // namespace cv::app
