// The one way the runtimes manager runs outside programs: hidden, without
// colour, both outputs read as lines while the program runs, with an
// optional time limit and a cancel from another thread that ends the whole
// process tree.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cv/runtimes/error.hpp"

namespace cv::runtimes {

struct ToolCommand {
  // A bare name, looked up on our PATH, or the path of a program.
  std::string program;
  std::vector<std::string> args;
  // Added to the environment the child inherits, in order.
  std::vector<std::pair<std::string, std::string>> env;
};

ToolCommand tool_command(std::string_view program, std::vector<std::string> args);
// A version manager's own program, at the path detection found.
ToolCommand manager_command(const std::filesystem::path& manager, std::vector<std::string> args);
ToolCommand with_env(ToolCommand command, std::string name, std::string value);

// Shared between the thread that runs commands and one that may cancel them.
// One control serves one run at a time; no lock guards it.
struct JobControl {
  std::optional<std::chrono::nanoseconds> limit;  // of each run; none: no limit
  std::atomic<std::uint32_t> pid{0};              // the running child's; 0: none
  std::atomic<bool> cancel{false};                // a cancel was asked for the run under way
};

// How often the runner looks at the limit and the cancel flag, and how long a
// cancelled program has to end by itself before it is killed.
struct RunPacing {
  std::chrono::milliseconds wait{200};
  std::chrono::milliseconds cancel_grace{5000};
};

using LineCallback = std::function<void(std::string_view line)>;

// Runs `command` to its end under `control`: the whole output (both streams
// as they arrived), or Cancelled, Failed ("{program} took too long", or the
// last 6 output lines on a non-zero exit) or Internal ("{program}: {error}"
// when it cannot start). `on_line` gets each non-blank line, on this thread,
// while the program runs. Blocks the calling thread throughout.
Result<std::string> run_tool(JobControl& control, const ToolCommand& command, const LineCallback& on_line,
                             const RunPacing& pacing = {});

// run_tool for the commands of a version-change job, whose cancel flag is
// cleared once, when the job starts: a cancel that came before this command
// (before the job's first, or between two) answers Cancelled and nothing is
// started.
Result<std::string> run_job_command(JobControl& control, const ToolCommand& command, const LineCallback& on_line,
                                    const RunPacing& pacing = {});

// The same, answering standard output alone: for programs whose answer is
// data there, with warnings on standard error beside it. A failure still
// shows the last lines of both streams.
Result<std::string> run_tool_stdout(JobControl& control, const ToolCommand& command, const LineCallback& on_line,
                                    const RunPacing& pacing = {});

// Asks the run under way to stop: sets the flag and, when a child runs, sends
// its process group a gentle kill. The runner kills by force when the program
// is still there after the grace. Without a run, only the flag is set, and
// the next run clears it.
void cancel_job(JobControl& control);

// SIGTERM (SIGKILL with `force`) to the process group `pid` leads; starts no
// program, and a failure changes nothing.
void kill_tree(std::uint32_t pid, bool force);

namespace detail {
// run_tool without clearing the cancel flag first: what a cancel that lands
// between the clearing and the start sees. With `stdout_text`, standard
// output alone is collected there too.
Result<std::string> run_started(JobControl& control, const ToolCommand& command, const LineCallback& on_line,
                                const RunPacing& pacing, std::string* stdout_text = nullptr);
}  // namespace detail

}  // namespace cv::runtimes
