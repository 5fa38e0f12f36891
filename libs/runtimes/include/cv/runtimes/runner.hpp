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
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cv/process/child.hpp"
#include "cv/runtimes/error.hpp"

namespace cv::runtimes {

using Environment = process::Environment;

struct ToolCommand {
  // A bare name, looked up on our PATH, or the path of a program.
  std::string program;
  std::vector<std::string> args;
  // Added to the environment the child starts with, in order.
  Environment env;
  // What the child starts with: the environment a new terminal gets, where
  // it was read; none: the one this program inherited.
  std::shared_ptr<const Environment> base = nullptr;
  // Once the run is over, every process it started that is still there is
  // ended, also daemons that left its process group: for a shell that reads
  // the user's start-up files, whatever they start.
  bool end_leftovers = false;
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

// For a program that prints its answer and then `end` on standard output,
// as a shell reading the user's start-up files does: standard output as it
// came (undecoded), up to and including `end`, as soon as it has come, what
// its exit code. Background jobs that hold the output open are not waited
// for: the program has `exit_grace` to end, then its process group is
// killed. Without `end`, run_tool_stdout's answers.
Result<std::string> run_until_said(JobControl& control, const ToolCommand& command, std::string_view end,
                                   std::chrono::milliseconds exit_grace = std::chrono::milliseconds(1000),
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
struct RunOutputs {
  // Standard output alone, decoded, collected here too.
  std::string* stdout_text = nullptr;
  // Standard output alone, undecoded; with `end`, the run is over once it holds it.
  std::string* stdout_bytes = nullptr;
  std::string_view end;
  std::chrono::milliseconds exit_grace{1000};
};
// run_tool without clearing the cancel flag first: what a cancel that lands
// between the clearing and the start sees.
Result<std::string> run_started(JobControl& control, const ToolCommand& command, const LineCallback& on_line,
                                const RunPacing& pacing, const RunOutputs& outputs = {});
}  // namespace detail

}  // namespace cv::runtimes
