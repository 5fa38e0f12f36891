// The back end of every language through mise. Detection finds one mise
// installation, which nine back-end objects (one per language, in table
// order) share; each reads that tool's folder and configuration entry and
// runs the mise program for its listing and its commands.
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cv/runtimes/manager.hpp"
#include "cv/runtimes/system.hpp"
#include "folder_size.hpp"

namespace cv::runtimes {

// The variables passed on to every mise command when the probe saw them set
// and not empty, in this order.
inline constexpr std::array<std::string_view, 9> kMiseEnvVars = {
    "MISE_DATA_DIR", "MISE_CONFIG_DIR", "MISE_CACHE_DIR", "MISE_STATE_DIR", "MISE_GLOBAL_CONFIG_FILE",
    "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
};

// A version that "mise ls --installed --json" lists for a tool.
struct MiseListed {
  std::string version;
  std::filesystem::path install_path;
  // Added with "mise link": the folder is a link to one of the user's own.
  bool linked = false;
  friend bool operator==(const MiseListed&, const MiseListed&) = default;
};
using MiseInstalledLists = std::map<std::string, std::vector<MiseListed>, std::less<>>;

// What "mise ls --installed --json" prints: an object of tools, each an
// array of versions with "version", "install_path" and, for a linked one,
// "symlinked_to". Versions that say they are not installed, and entries
// without a version mise's folders could hold, are left out; none for text
// that is no such object.
std::optional<MiseInstalledLists> parse_mise_ls_installed(std::string_view json_text);

struct MiseInstall {
  std::filesystem::path program;
  std::string program_display;          // as start-up lines write it
  std::filesystem::path data_dir;       // holds "installs" and "shims"
  std::filesystem::path global_config;  // its [tools] table names the defaults
  std::string shell;
  std::vector<std::pair<std::string, std::string>> env;  // ends with MISE_YES=1
  std::optional<std::string> version;
  // What mise itself counts as installed, asked once at detection; none
  // when it could not say, and then a version folder counts when it holds
  // its "bin".
  std::optional<MiseInstalledLists> listed = std::nullopt;
};

// How long detection waits for "mise ls --installed --json".
inline constexpr std::chrono::seconds kMiseListLimit{10};

class Mise final : public VersionManager {
 public:
  Mise(std::shared_ptr<const MiseInstall> install, std::string tool);

  const MiseInstall& install() const { return *m_; }

  std::string name() const override;
  std::string lang() const override;
  std::optional<std::string> version() const override;
  // The versions mise lists as installed (else the version folders of
  // installs/<tool> that hold their "bin"), newest first: a folder a
  // cancelled or killed install left behind is none of them.
  std::vector<records::InstalledVersion> installed() const override;
  // The tool's entry in the [tools] table of the global configuration.
  std::optional<std::string> default_version(const std::vector<records::InstalledVersion>& installed) const override;
  // "mise ls-remote <tool>", newest (the last line) first.
  Result<std::vector<records::AvailableVersion>> available(const CommandRunner& runner) const override;
  ToolCommand command(JobAction action, std::string_view version) const override;
  std::string project_file() const override;
  std::string project_content(std::string_view version) const override;
  // The first of mise's own configuration files in `folder` whose [tools]
  // names the tool, else ".tool-versions" when a line of it does, else
  // "mise.toml".
  std::string project_file_in(const std::filesystem::path& folder) const override;
  // For ".tool-versions": the tool's line takes the version, the rest of
  // the file stays as it was.
  std::string project_update(std::string_view current, std::string_view version) const override;
  // "mise use --path <pin file> <tool>@<version>"; none for ".tool-versions",
  // which the core edits itself.
  std::optional<ToolCommand> project_command(const std::filesystem::path& folder,
                                             std::string_view version) const override;
  bool owns(std::string_view path) const override;
  bool on_path(const ProbeEnv& probe) const override;
  // The line that activates mise in the user's shell; none when the program's
  // path cannot be written between double quotes.
  std::vector<std::string> rc_lines() const override;
  std::vector<std::filesystem::path> path_dirs() const override;
  // "prompt" where a new terminal has mise activated (MISE_SHELL set), else
  // "command" where its shims are on PATH.
  std::optional<std::string> switches(const ProbeEnv& probe) const override;

 private:
  ToolCommand mise(std::vector<std::string> args) const;

  std::shared_ptr<const MiseInstall> m_;
  std::string tool_;
  // The sizes of its version folders, until one of them changes.
  mutable SizeMemo sizes_;
};

// mise on the search path, else the first of the candidate folders below
// the home folder that holds it; none without one.
std::shared_ptr<const MiseInstall> detect_mise(const ProbeEnv& probe);

// One object per language, in table order, sharing `install`.
ManagerList mise_managers(const std::shared_ptr<const MiseInstall>& install);

// The version the [tools] table of a configuration text gives `tool`, as
// written there; none when the text has no usable entry for it.
std::optional<std::string> mise_config_version(std::string_view config, std::string_view tool);

// The installed version (newest first) that a configured version selects:
// "latest" the newest, else the one of that id, else the newest whose
// numbers begin with the configured ones.
std::optional<std::string> resolve_mise_version(std::string_view wanted,
                                                const std::vector<records::InstalledVersion>& installed);

// The records of "mise ls-remote" output, newest first, the newest that is
// no pre-release tagged "latest".
std::vector<records::AvailableVersion> parse_mise_ls_remote(std::string_view output);

}  // namespace cv::runtimes
