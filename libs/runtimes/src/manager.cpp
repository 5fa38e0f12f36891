/*
 * Maps job actions to their names and back through one table, and holds the defaults of
 * VersionManager. A manager that overrides none of these has no commands for projects or upgrades
 * and does not check for updates.
 */
#include "cv/runtimes/manager.hpp"

#include <array>
#include <utility>

namespace cv::runtimes {

namespace {
// Both directions read this table: an action without a row gets an empty name and cannot be parsed
// back.
constexpr std::array<std::pair<JobAction, std::string_view>, 4> kActionNames = {{
    {JobAction::Install, "install"},
    {JobAction::Uninstall, "uninstall"},
    {JobAction::SetDefault, "set_default"},
    {JobAction::InstallManager, "install_manager"},
}};
}  // namespace

std::string_view job_action_name(JobAction action) {
  for (const auto& [a, name] : kActionNames)
    if (a == action) return name;
  return {};
}

std::optional<JobAction> parse_job_action(std::string_view name) {
  for (const auto& [a, n] : kActionNames)
    if (n == name) return a;
  return std::nullopt;
}

std::optional<ToolCommand> VersionManager::project_command(const std::filesystem::path&, std::string_view) const {
  return std::nullopt;
}

std::string VersionManager::project_file_in(const std::filesystem::path&) const { return project_file(); }

// The default ignores the current text, so a manager whose project file holds more than the
// version must override this to keep the rest.
std::string VersionManager::project_update(std::string_view, std::string_view version) const {
  return project_content(version);
}

bool VersionManager::free_input() const { return false; }

std::optional<std::string> VersionManager::switches(const ProbeEnv&) const { return std::nullopt; }

std::optional<Result<std::vector<UpdateSuggestion>>> VersionManager::check_updates(const CommandRunner&) const {
  return std::nullopt;
}

std::optional<ToolCommand> VersionManager::upgrade_command(std::string_view) const { return std::nullopt; }

}  // namespace cv::runtimes
