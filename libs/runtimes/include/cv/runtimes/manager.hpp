// The interface through which the runtimes core drives a version manager
// (nvm, rustup, uv, mise). One back-end object serves one language; objects
// are built once by detection, never changed, and called from several
// threads at once, so every operation is const; the one thing a back end
// keeps is the sizes of its version folders until a folder changes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cv/records/runtimes.hpp"
#include "cv/runtimes/error.hpp"
#include "cv/runtimes/probe.hpp"
#include "cv/runtimes/runner.hpp"

namespace cv::runtimes {

// The actions of a version change. InstallManager (installing mise itself)
// is built by the core and never reaches a back end's `command`.
enum class JobAction { Install, Uninstall, SetDefault, InstallManager };

// "install", "uninstall", "set_default", "install_manager".
std::string_view job_action_name(JobAction action);
std::optional<JobAction> parse_job_action(std::string_view name);

// How a back end runs the manager's program: the runner bound to the
// caller's control block (its limit and cancel), line callback and the
// environment the machine's programs start with (a new terminal's, where it
// was read), which a command that names none of its own gets. The control is
// the caller's own for this one task, so a cancel asked before a program
// starts (or between two) answers Cancelled and starts nothing.
class CommandRunner {
 public:
  explicit CommandRunner(JobControl& control, LineCallback on_line = {}, RunPacing pacing = {},
                         std::shared_ptr<const Environment> base = nullptr)
      : control_(control), on_line_(std::move(on_line)), pacing_(pacing), base_(std::move(base)) {}

  // The whole output of a successful run, or the runner's error.
  Result<std::string> run(const ToolCommand& command) const {
    if (control_.cancel.load()) return cv::unexpected(RuntimesError::Cancelled{});
    return run_tool(control_, based(command), on_line_, pacing_);
  }
  // The same, with `also` given each line after the caller's callback: for a
  // back end that reads the lines of a run that may fail.
  Result<std::string> run(const ToolCommand& command, const LineCallback& also) const {
    if (control_.cancel.load()) return cv::unexpected(RuntimesError::Cancelled{});
    return run_tool(
        control_, based(command),
        [&](std::string_view line) {
          if (on_line_) on_line_(line);
          if (also) also(line);
        },
        pacing_);
  }
  // Standard output alone of a successful run, or the runner's error.
  Result<std::string> run_stdout(const ToolCommand& command) const {
    if (control_.cancel.load()) return cv::unexpected(RuntimesError::Cancelled{});
    return run_tool_stdout(control_, based(command), on_line_, pacing_);
  }

 private:
  ToolCommand based(const ToolCommand& command) const {
    ToolCommand copy = command;
    if (!copy.base) copy.base = base_;
    return copy;
  }

  JobControl& control_;
  LineCallback on_line_;
  RunPacing pacing_;
  std::shared_ptr<const Environment> base_;
};

// A manager's own update proposal; the core adds the language.
struct UpdateSuggestion {
  std::string from;
  std::string from_version;
  std::string to;
  std::string to_version;

  friend bool operator==(const UpdateSuggestion&, const UpdateSuggestion&) = default;
};

class VersionManager {
 public:
  virtual ~VersionManager() = default;

  // "nvm", "rustup", "uv" or "mise".
  virtual std::string name() const = 0;
  // The language id the object serves.
  virtual std::string lang() const = 0;
  // The manager program's own version, as detection found it.
  virtual std::optional<std::string> version() const = 0;
  // Every installed version once, newest first; `is_default` left false. An
  // unreadable store is an empty list.
  virtual std::vector<records::InstalledVersion> installed() const = 0;
  // The id of the default among `installed`, or none.
  virtual std::optional<std::string> default_version(const std::vector<records::InstalledVersion>& installed) const = 0;
  // What can be installed, newest first; `line` and `installed` are left for
  // the core. Runs the manager's listing through `runner`.
  virtual Result<std::vector<records::AvailableVersion>> available(const CommandRunner& runner) const = 0;
  // The one command that performs `action` (never InstallManager).
  virtual ToolCommand command(JobAction action, std::string_view version) const = 0;
  // The bare file name of the project pin.
  virtual std::string project_file() const = 0;
  // The pin file's whole text for `version`.
  virtual std::string project_content(std::string_view version) const = 0;
  // The pin file in `folder` this manager reads for the language: one that
  // already pins it, else `project_file()`.
  virtual std::string project_file_in(const std::filesystem::path& folder) const;
  // The new text of a pin file that holds `current`: only the version
  // changes where the text has one. By default the whole `project_content`.
  virtual std::string project_update(std::string_view current, std::string_view version) const;
  // A command that writes the pin in `folder` itself; none: the core writes
  // `project_content` to `project_file`.
  virtual std::optional<ToolCommand> project_command(const std::filesystem::path& folder,
                                                     std::string_view version) const;
  // Whether the program at `path` lies in this manager's folders.
  virtual bool owns(std::string_view path) const = 0;
  // Whether the manager's program folders are among the probed PATH entries.
  virtual bool on_path(const ProbeEnv& probe) const = 0;
  // Lines a POSIX shell start-up file needs for this manager.
  virtual std::vector<std::string> rc_lines() const = 0;
  // Folders that must be on PATH for this manager, in order.
  virtual std::vector<std::filesystem::path> path_dirs() const = 0;
  // Whether a version not in the available list may be typed.
  virtual bool free_input() const;
  // The manager's own update check; none: the core compares versions itself.
  virtual std::optional<Result<std::vector<UpdateSuggestion>>> check_updates(const CommandRunner& runner) const;
  // How terminals already open pick up a new default with the manager set up
  // as `probe` found a new terminal: "prompt" (a hook of the manager's, at
  // their next prompt) or "command" (its shims find the default at every
  // command); none by default: the pages go by the manager's name.
  virtual std::optional<std::string> switches(const ProbeEnv& probe) const;
  // A command that updates `version` in place; none: it cannot.
  virtual std::optional<ToolCommand> upgrade_command(std::string_view version) const;
};

}  // namespace cv::runtimes
