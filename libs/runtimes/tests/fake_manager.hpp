// A version manager with scripted answers, standing in for the back ends in
// the tests of the model that drives them.
#pragma once

#include <functional>
#include <memory>

#include "cv/runtimes/manager.hpp"
#include "cv/runtimes/paths.hpp"

namespace cv::runtimes::testing {

// The answers a FakeManager gives, filled in by a test before fake() takes them. Every member has
// an initializer, so a test sets only what it is about; a script left alone has no version,
// nothing installed and owns no path.
struct ManagerScript {
  std::string name{};
  std::string lang{};
  std::optional<std::string> version{};
  std::vector<records::InstalledVersion> installed{};
  std::optional<std::string> default_id{};
  std::string owns_below{};  // its programs lie below this folder; empty: it owns none
  bool on_path = false;
  std::vector<std::filesystem::path> path_dirs{};
  bool free_input = false;
  std::optional<Result<std::vector<UpdateSuggestion>>> updates{};  // none: no check of its own
  std::string project_file = ".pin";
  // The listing; none: nothing can be installed.
  std::function<Result<std::vector<records::AvailableVersion>>(const CommandRunner&)> available{};
  // Whether it updates a version in place ("update" and the version).
  bool updates_in_place = false;
  // The manager's own pin command; none: the core writes the pin file.
  std::function<std::optional<ToolCommand>(const std::filesystem::path&, std::string_view)> project_command{};
};

class FakeManager final : public VersionManager {
 public:
  explicit FakeManager(ManagerScript s) : s_(std::move(s)) {}

  std::string name() const override { return s_.name; }
  std::string lang() const override { return s_.lang; }
  std::optional<std::string> version() const override { return s_.version; }
  std::vector<records::InstalledVersion> installed() const override { return s_.installed; }
  // The installed list is ignored: the scripted id comes back even when no installed version
  // carries it.
  std::optional<std::string> default_version(const std::vector<records::InstalledVersion>&) const override {
    return s_.default_id;
  }
  Result<std::vector<records::AvailableVersion>> available(const CommandRunner& runner) const override {
    // Calling an empty std::function throws std::bad_function_call, hence the check. A scripted
    // listing gets the caller's runner, so it can run commands or return a failure.
    if (s_.available) return s_.available(runner);
    return {};
  }
  ToolCommand command(JobAction action, std::string_view version) const override {
    // The action's name and the version become the two arguments, so a test can tell from the
    // command which job was asked for.
    return tool_command(s_.name, {std::string(job_action_name(action)), std::string(version)});
  }
  std::string project_file() const override { return s_.project_file; }
  std::optional<ToolCommand> project_command(const std::filesystem::path& folder,
                                             std::string_view version) const override {
    // None can come about in two ways: no function is set, or the function itself declines this
    // folder or version.
    if (s_.project_command) return s_.project_command(folder, version);
    return std::nullopt;
  }
  std::optional<ToolCommand> upgrade_command(std::string_view version) const override {
    if (!s_.updates_in_place) return std::nullopt;
    return tool_command(s_.name, {"update", std::string(version)});
  }
  std::string project_content(std::string_view version) const override { return std::string(version) + "\n"; }
  // The empty check comes first, so an unset folder owns nothing whatever path_under makes of an
  // empty one.
  bool owns(std::string_view path) const override { return !s_.owns_below.empty() && path_under(path, s_.owns_below); }
  bool on_path(const ProbeEnv&) const override { return s_.on_path; }
  std::vector<std::string> rc_lines() const override { return {}; }
  std::vector<std::filesystem::path> path_dirs() const override { return s_.path_dirs; }
  bool free_input() const override { return s_.free_input; }
  std::optional<Result<std::vector<UpdateSuggestion>>> check_updates(const CommandRunner&) const override {
    // The two layers differ: an outer nullopt means no check exists, while a held Result is the
    // outcome of a check, good or failed. The runner is not used.
    return s_.updates;
  }

 private:
  // Changed by no method after construction, so repeated calls give the same answers unless a
  // scripted function keeps state of its own.
  ManagerScript s_;
};

// A manager that keeps every default the interface offers.
class PlainManager final : public VersionManager {
 public:
  // project_command, upgrade_command, free_input and check_updates are left out of this class on
  // purpose of its role: calls to them reach the interface's own versions.
  std::string name() const override { return "plain"; }
  std::string lang() const override { return "go"; }
  std::optional<std::string> version() const override { return std::nullopt; }
  std::vector<records::InstalledVersion> installed() const override { return {}; }
  std::optional<std::string> default_version(const std::vector<records::InstalledVersion>&) const override {
    return std::nullopt;
  }
  Result<std::vector<records::AvailableVersion>> available(const CommandRunner&) const override { return {}; }
  ToolCommand command(JobAction, std::string_view) const override { return tool_command("plain", {}); }
  std::string project_file() const override { return ".plain"; }
  // No newline is added, unlike in FakeManager: "1.22" stays "1.22" here and becomes "1.22\n"
  // there.
  std::string project_content(std::string_view version) const override { return std::string(version); }
  bool owns(std::string_view) const override { return false; }
  bool on_path(const ProbeEnv&) const override { return false; }
  std::vector<std::string> rc_lines() const override { return {}; }
  std::vector<std::filesystem::path> path_dirs() const override { return {}; }
};

// The caller owns the manager and sees it through the const interface. The script is taken by
// value and moved on, so a test can build it in the call.
inline std::unique_ptr<const VersionManager> fake(ManagerScript s) {
  return std::make_unique<const FakeManager>(std::move(s));
}

}  // namespace cv::runtimes::testing
