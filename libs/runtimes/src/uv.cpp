/*
 * Drives uv as the version manager of Python. Detection settles the program, its two folders and
 * the python on PATH once, in a UvInstall, and the object built from it stays const apart from a
 * memo of folder sizes. Installed versions come from folder names on disk, the default from
 * matching the detected python against that list, and the downloadable ones from uv's JSON output.
 * Jobs are only described here, as ToolCommands that carry the variables detection saw, so that uv
 * works on the same folders this code reads.
 */
#include "uv.hpp"

#include <algorithm>
#include <set>

#include "cv/json/value.hpp"
#include "cv/runtimes/output_text.hpp"
#include "cv/runtimes/paths.hpp"
#include "cv/runtimes/system.hpp"
#include "cv/utf8.hpp"
#include "folder_size.hpp"
#include "manager_files.hpp"
#include "manager_platform.hpp"
#include "version_order.hpp"
#include "version_text.hpp"

namespace cv::runtimes {

namespace {

// Looks for the letters alone, so 3.14.0a1, 3.14.0b2 and 3.14.0rc1 count and 3.13.1 does not. It
// is meant for a bare version: in a whole installation name such as cpython-3.12.1-macos-aarch64
// the platform's "a" would match too.
bool is_prerelease(std::string_view version) {
  return version.find_first_of("ab") != std::string_view::npos || version.find("rc") != std::string_view::npos;
}

// The member `key` of `element` when it is a text; else the empty text.
std::string text_member(const json::Value& element, const char* key) {
  const auto it = element.find(key);
  if (it == element.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

}  // namespace

Uv::Uv(UvInstall install) : u_(std::move(install)) {}

std::string Uv::name() const { return "uv"; }
std::string Uv::lang() const { return "python"; }
std::optional<std::string> Uv::version() const { return u_.version; }

std::vector<records::InstalledVersion> Uv::installed() const {
  std::vector<records::InstalledVersion> out;
  std::vector<std::filesystem::path> folders;
  for (const auto& entry : folder_entries(u_.install_dir)) {
    if (!is_real_folder(entry)) continue;
    const std::string name = entry.filename().native();
    // An installation name has its implementation before the first dash, which python_label relies
    // on; a folder without a dash would be shown whole as if it were a version.
    if (!utf8::is_valid(name) || name.empty() || name.starts_with('.') || name.find('-') == std::string::npos) continue;
    out.push_back({name, python_label(name), (entry / kManagerPlatform.uv_python).native(), 0, false});
    folders.push_back(entry);
  }
  // Has to come before the sort: here out and folders still agree index by index, and the sort
  // moves only out.
  sizes_.set(out, folders);
  sort_newest_first(out, &records::InstalledVersion::version);
  return out;
}

std::optional<std::string> Uv::default_version(const std::vector<records::InstalledVersion>& installed) const {
  // A python outside the bin folder, such as /usr/bin/python3, was not put there by uv, so no
  // installation is the default.
  if (!u_.python || !path_under(u_.python->path, u_.bin_dir.native())) return std::nullopt;
  // The first match wins, so the order of the list decides when two installations carry the same
  // version.
  for (const auto& v : installed)
    if (versions_match(v.version, u_.python->version)) return v.id;
  return std::nullopt;
}

Result<std::vector<records::AvailableVersion>> Uv::available(const CommandRunner& runner) const {
  auto output = runner.run_stdout(uv({"python", "list", "--only-downloads", "--output-format", "json"}));
  // A failed run keeps its own error; a run that succeeds but prints something else than a JSON
  // array fails in parse_uv_listing instead.
  if (!output) return cv::unexpected(std::move(output.error()));
  return parse_uv_listing(*output);
}

// Both the listing and the jobs are built here, so uv gets the folder variables the probe saw.
// Without them a job could install into uv's default folder while installed() reads another one.
ToolCommand Uv::uv(std::vector<std::string> args) const {
  ToolCommand command = manager_command(u_.program, std::move(args));
  command.env = u_.env;
  return command;
}

ToolCommand Uv::command(JobAction action, std::string_view version) const {
  const std::string v(version);
  switch (action) {
    case JobAction::Install: return uv({"python", "install", v});
    case JobAction::Uninstall: return uv({"python", "uninstall", v});
    // Also installs the version when it is missing, so changing the default takes one command and
    // no install before it.
    case JobAction::SetDefault: return uv({"python", "install", "--default", v});
    case JobAction::InstallManager: break;
  }
  return failing_command("handled by System::command");
}

std::string Uv::project_file() const { return ".python-version"; }

std::string Uv::project_content(std::string_view version) const {
  // A dash marks an installation id, which is cut to its label: cpython-3.12.4-linux-x86_64-gnu is
  // written as 3.12.4, while 3.12 is written as it stands.
  return (version.find('-') != std::string_view::npos ? python_label(version) : std::string(version)) + "\n";
}

bool Uv::owns(std::string_view path) const {
  return path_under(path, u_.install_dir.native()) || path_under(path, u_.bin_dir.native());
}

bool Uv::on_path(const ProbeEnv& probe) const {
  return std::any_of(probe.path.begin(), probe.path.end(),
                     [&](const std::string& entry) { return same_dir(entry, u_.bin_dir.native()); });
}

std::vector<std::string> Uv::rc_lines() const {
  if (!fits_shell_quotes(u_.bin_dir.native())) return {};
  // $PATH goes into the line unexpanded, so the shell puts the folder before whatever PATH holds
  // when the line runs.
  return {"export PATH=\"" + u_.bin_shown + ":$PATH\""};
}

std::vector<std::filesystem::path> Uv::path_dirs() const { return {u_.bin_dir}; }

std::optional<std::filesystem::path> uv_python_dir(const std::filesystem::path& program,
                                                   const std::vector<std::pair<std::string, std::string>>& env,
                                                   std::vector<std::string> args,
                                                   std::shared_ptr<const Environment> base) {
  JobControl control;
  // Detection waits for this run, so a uv that hangs may hold it up only for the limit; after that
  // the caller uses its fallback folder.
  control.limit = kUvDirLimit;
  ToolCommand command = manager_command(program, std::move(args));
  command.env = env;
  command.base = std::move(base);
  const auto output = run_tool_stdout(control, command, {});
  if (!output) return std::nullopt;
  for (const std::string_view line : text_lines(*output)) {
    const std::string_view dir = trim(line);
    if (!dir.empty()) return std::filesystem::path(std::string(dir));
  }
  return std::nullopt;
}

std::unique_ptr<const Uv> detect_uv(const ProbeEnv& probe) {
  UvInstall u;
  const auto found = probe.tools.find("uv");
  if (found != probe.tools.end()) {
    u.program = found->second.path;
    // Only a uv found on the search path has a version line; one found in the two folders below
    // leaves the version empty.
    u.version = version_from_line(found->second.version_line);
  } else if (const auto local = probe.home / ".local/bin" / program_file("uv"); is_file(local)) {
    u.program = local;
  } else if (const auto cargo = probe.home / ".cargo/bin" / program_file("uv"); is_file(cargo)) {
    u.program = cargo;
  } else {
    return nullptr;
  }
  const auto var = [&](const char* name) { return probe_var(probe, name); };
  // The fallback folders follow an order of precedence: UV_PYTHON_INSTALL_DIR, then uv/python
  // below XDG_DATA_HOME, then the same below ~/.local/share; for the interpreters
  // UV_PYTHON_BIN_DIR, then XDG_BIN_HOME, then ~/.local/bin.
  const auto xdg_data = var("XDG_DATA_HOME");
  const std::filesystem::path data_home = xdg_data ? std::filesystem::path(*xdg_data) : probe.home / ".local/share";
  std::filesystem::path install_dir = data_home / "uv/python";
  if (auto dir = var("UV_PYTHON_INSTALL_DIR")) install_dir = *dir;
  std::filesystem::path bin_dir = probe.home / ".local/bin";
  if (auto dir = var("UV_PYTHON_BIN_DIR")) bin_dir = *dir;
  else if (auto xdg = var("XDG_BIN_HOME")) bin_dir = *xdg;
  // Must be filled before uv is asked for its folders below, so that its answers hold for the
  // later commands, which get the same variables.
  for (const auto name : {"UV_PYTHON_INSTALL_DIR", "UV_PYTHON_BIN_DIR", "XDG_DATA_HOME", "XDG_BIN_HOME"})
    if (auto value = var(name)) u.env.emplace_back(name, std::move(*value));
  u.install_dir = uv_python_dir(u.program, u.env, {"python", "dir"}, probe.environment).value_or(install_dir);
  u.bin_dir = uv_python_dir(u.program, u.env, {"python", "dir", "--bin"}, probe.environment).value_or(bin_dir);
  auto python = probe.tools.find("python");
  if (python == probe.tools.end()) python = probe.tools.find("python3");
  if (python != probe.tools.end()) {
    // A python whose version cannot be read is dropped, and default_version then reports none.
    if (auto version = version_from_line(python->second.version_line))
      u.python = UvPython{python->second.path, std::move(*version)};
  }
  u.bin_shown = display_home_path(probe, u.bin_dir);
  return std::make_unique<const Uv>(std::move(u));
}

std::string python_label(std::string_view name) {
  const std::size_t dash = name.find('-');
  if (dash == std::string_view::npos) return std::string(name);
  const std::string_view implementation = name.substr(0, dash);
  std::string_view version = name.substr(dash + 1);
  // Without a second dash find gives npos, and substr takes the rest: pypy-3.10 becomes "pypy
  // 3.10".
  version = version.substr(0, version.find('-'));
  if (implementation == "cpython") return std::string(version);
  return std::string(implementation) + " " + std::string(version);
}

Result<std::vector<records::AvailableVersion>> parse_uv_listing(std::string_view json_text) {
  const auto doc = json::parse(json_text);
  if (!doc || !doc->is_array())
    return cv::unexpected(RuntimesError::Failed{"uv gave an unreadable list of Python versions"});
  std::vector<records::AvailableVersion> out;
  std::set<std::string> seen;
  for (const auto& element : *doc) {
    if (!element.is_object()) continue;
    if (text_member(element, "implementation") != "cpython" || text_member(element, "variant") != "default") continue;
    std::string version = text_member(element, "version");
    // A missing or non-text version arrives here as the empty text. Of several records with one
    // version the first is kept.
    if (version.empty() || !seen.insert(version).second) continue;
    std::optional<std::string> tag;
    if (is_prerelease(version)) tag = "pre-release";
    out.push_back({version, version, std::move(tag), {}, false});
  }
  sort_newest_first(out, &records::AvailableVersion::version);
  // Relies on the sort above: in 3.14.0rc1, 3.13.1, 3.12.8 the tag goes to 3.13.1, the first
  // without a pre-release tag. A list of pre-releases alone gets no "latest".
  const auto first_plain = std::find_if(out.begin(), out.end(), [](const auto& v) { return !v.tag; });
  if (first_plain != out.end()) first_plain->tag = "latest";
  return out;
}

}  // namespace cv::runtimes
