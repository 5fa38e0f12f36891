/*
 * Turns a requested change into the commands that carry it out, and pins a version in a project
 * folder. Version texts are checked and the language's manager is found before any command is
 * built, and the first failure is answered as it is. Commands are only returned here, with the
 * probed environment as their base, except in project_set, which runs the manager's own project
 * command or else writes the pin file itself.
 */
#include "cv/runtimes/changes.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "cv/file_io.hpp"
#include "cv/process/child.hpp"
#include "cv/runtimes/available.hpp"
#include "cv/runtimes/paths.hpp"
#include "cv/unique_fd.hpp"
#include "manager_files.hpp"
#include "mise_installer.hpp"
#include "version_text.hpp"

namespace cv::runtimes {

namespace {

// On success the pointer is never null, so callers dereference it without a further test.
Result<const VersionManager*> manager_of(const System& system, std::string_view lang) {
  if (const VersionManager* manager = manager_for(system, lang)) return manager;
  return cv::unexpected(no_manager_error(lang));
}

bool has_id(const std::vector<records::InstalledVersion>& installed, std::string_view id) {
  return std::any_of(installed.begin(), installed.end(), [&](const auto& v) { return v.id == id; });
}

RuntimesError not_installed(std::string_view version) {
  return RuntimesError::Invalid{
      std::string(version) + " is not installed", Refusal::NotInstalled, {{"version", std::string(version)}}};
}

// What a job or a pin runs starts with what a new terminal gets: the mirrors,
// proxies and certificates its start-up files set.
ToolCommand for_machine(const System& system, ToolCommand command) {
  // A base the command already carries is kept; only a missing one is filled in.
  if (!command.base) command.base = system.probe.environment;
  return command;
}

}  // namespace

Result<ToolCommand> System::command(std::string_view lang, JobAction action, std::string_view version) const {
  // Installing a manager comes first because it needs neither a version nor an existing manager:
  // `lang` and `version` are not looked at.
  if (action == JobAction::InstallManager) {
    auto installer = mise_installer_command(*this);
    if (!installer) return installer;
    return for_machine(*this, std::move(*installer));
  }
  if (auto valid = check_version(version); !valid) return cv::unexpected(std::move(valid.error()));
  auto manager = manager_of(*this, lang);
  if (!manager) return cv::unexpected(std::move(manager.error()));
  if (action == JobAction::Uninstall) {
    // The default is tested before presence, so asking to remove it always gets the IsDefault
    // refusal. Both tests use the one list read here.
    const auto installed = (*manager)->installed();
    const auto default_id = (*manager)->default_version(installed);
    if (default_id && *default_id == version)
      return cv::unexpected(
          RuntimesError::Invalid{"this is the default version; choose another default first", Refusal::IsDefault});
    if (!has_id(installed, version)) return cv::unexpected(not_installed(version));
  }
  return for_machine(*this, (*manager)->command(action, version));
}

// The commands that move `from` to `to`, in the order they must run. `from` has to be installed
// and is not removed by a command of its own.
Result<std::vector<ToolCommand>> upgrade_commands(const System& system, std::string_view lang, std::string_view from,
                                                  std::string_view to) {
  if (auto valid = check_version(from); !valid) return cv::unexpected(std::move(valid.error()));
  if (auto valid = check_version(to); !valid) return cv::unexpected(std::move(valid.error()));
  auto found = manager_of(system, lang);
  if (!found) return cv::unexpected(std::move(found.error()));
  const VersionManager& manager = **found;
  const auto installed = manager.installed();
  if (!has_id(installed, from)) return cv::unexpected(not_installed(from));
  // The same id on both sides asks for an update in place, which only a manager with an
  // upgrade_command can do; the base class answers none, and that becomes the NoInPlaceUpdate
  // refusal.
  if (from == to) {
    if (auto update = manager.upgrade_command(from))
      return std::vector<ToolCommand>{for_machine(system, std::move(*update))};
    return cv::unexpected(
        RuntimesError::Unsupported{manager.name() + " cannot update " + std::string(from) + " in place",
                                   Refusal::NoInPlaceUpdate,
                                   {{"manager", manager.name()}, {"version", std::string(from)}}});
  }
  const auto default_id = manager.default_version(installed);
  const auto run = [&](JobAction action) { return for_machine(system, manager.command(action, to)); };
  // When `from` is not the default, the default must not move, so installing `to` is enough.
  if (!default_id || *default_id != from) return std::vector<ToolCommand>{run(JobAction::Install)};
  const std::string name = manager.name();
  // For these two managers no separate Install is run, so their SetDefault command has to bring in
  // a version that is not there yet. The others install first, then switch.
  if (name == "uv" || name == "mise") return std::vector<ToolCommand>{run(JobAction::SetDefault)};
  return std::vector<ToolCommand>{run(JobAction::Install), run(JobAction::SetDefault)};
}

namespace {

// A pin belongs to the project, not to this program: a new one gets the mode
// the user's own tools would give it (0666 less the user's umask, not the
// narrow one the program keeps for its files); one already there keeps its.
std::error_code write_pin(const std::filesystem::path& pin, std::string_view text) {
  // O_EXCL makes the test for an existing pin and its creation one step, so a file that appears in
  // between is not taken for a new one. A link at this name also gives EEXIST and goes to
  // write_whole_file.
  UniqueFd fd(::open(pin.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0666));
  if (!fd) return errno == EEXIST ? write_whole_file(pin, text) : errno_code();
  // open has already applied this process's own umask, while fchmod applies none, so the user's is
  // taken off by hand: with 022 the mode becomes 0644. If that umask is not known, the mode open
  // gave stays.
  if (const auto mask = process::child_umask(); mask && ::fchmod(fd.get(), 0666 & ~*mask) != 0) return errno_code();
  if (auto e = write_all(fd.get(), text)) return e;
  // Closing can be the first to report a failed write, so its result counts as the result of the
  // whole.
  return fd.close();
}

}  // namespace

Result<std::filesystem::path> project_set(const System& system, const std::filesystem::path& folder,
                                          std::string_view lang, std::string_view version) {
  if (auto valid = check_version(version); !valid) return cv::unexpected(std::move(valid.error()));
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec))
    return cv::unexpected(RuntimesError::Invalid{
        display_path(folder) + " is not a folder", Refusal::NotAFolder, {{"folder", display_path(folder)}}});
  auto found = manager_of(system, lang);
  if (!found) return cv::unexpected(std::move(found.error()));
  const VersionManager& manager = **found;
  // The name is asked for before anything runs, and this path is the answer in both ways below.
  std::filesystem::path pin = folder / manager.project_file_in(folder);
  // A manager with its own project command does the pinning; its output is dropped and its time
  // limited. Only without such a command is the file written here.
  if (auto command = manager.project_command(folder, version)) {
    JobControl control;
    control.limit = kProjectCommandLimit;
    auto ran = run_tool(control, for_machine(system, std::move(*command)), [](std::string_view) {});
    if (!ran) return cv::unexpected(std::move(ran.error()));
    return pin;
  }
  // A pin already there keeps everything but its version.
  const auto current = read_text_file(pin);
  // With no current text, as for a new pin, the manager supplies the whole content.
  const std::string text = current ? manager.project_update(*current, version) : manager.project_content(version);
  if (const auto written = write_pin(pin, text)) return cv::unexpected(io_error_to_runtimes(written));
  return pin;
}

Result<std::string> project_file_for(const System& system, std::string_view lang) {
  auto found = manager_of(system, lang);
  if (!found) return cv::unexpected(std::move(found.error()));
  return (*found)->project_file();
}

Result<std::string> project_file_in(const System& system, const std::filesystem::path& folder, std::string_view lang) {
  auto found = manager_of(system, lang);
  if (!found) return cv::unexpected(std::move(found.error()));
  return (*found)->project_file_in(folder);
}

Result<std::vector<std::string>> path_dirs_for(const System& system, std::string_view lang) {
  auto found = manager_of(system, lang);
  if (!found) return cv::unexpected(std::move(found.error()));
  std::vector<std::string> dirs;
  for (const auto& dir : (*found)->path_dirs()) dirs.push_back(display_path(dir));
  return dirs;
}

}  // namespace cv::runtimes
