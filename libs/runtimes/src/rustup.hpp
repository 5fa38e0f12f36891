// The back end of Rust through rustup. Toolchains and the default are read
// from rustup's home folder; installing, removing, choosing the default,
// updating and the update check run the rustup program detection found.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cv/runtimes/manager.hpp"
#include "folder_size.hpp"

namespace cv::runtimes {

struct RustupInstall {
  std::filesystem::path program;
  std::filesystem::path rustup_home;                     // holds "toolchains" and "settings.toml"
  std::filesystem::path cargo_bin;                       // the folder that belongs on PATH
  std::filesystem::path env_script;                      // cargo's "env"
  std::string env_script_shown;                          // as start-up lines write it
  std::vector<std::pair<std::string, std::string>> env;  // RUSTUP_HOME, CARGO_HOME as the probe saw them
  std::optional<std::string> version;
};

class Rustup final : public VersionManager {
 public:
  explicit Rustup(RustupInstall install);

  const RustupInstall& install() const { return r_; }

  std::string name() const override;
  std::string lang() const override;
  std::optional<std::string> version() const override;
  // The toolchain folders that hold bin/rustc, in toolchain order.
  std::vector<records::InstalledVersion> installed() const override;
  // "default_toolchain" of settings.toml, by id or channel.
  std::optional<std::string> default_version(const std::vector<records::InstalledVersion>& installed) const override;
  // The three channels; runs nothing.
  Result<std::vector<records::AvailableVersion>> available(const CommandRunner& runner) const override;
  ToolCommand command(JobAction action, std::string_view version) const override;
  std::string project_file() const override;
  // The channel part of the version in a [toolchain] table.
  std::string project_content(std::string_view version) const override;
  // The channel's value takes the version; every other byte stays. Without
  // a channel line one goes right below "[toolchain]" (or a new table at the end).
  std::string project_update(std::string_view current, std::string_view version) const override;
  bool owns(std::string_view path) const override;
  bool on_path(const ProbeEnv& probe) const override;
  // The line that sources cargo's env script; none when its path cannot be
  // written between double quotes.
  std::vector<std::string> rc_lines() const override;
  std::vector<std::filesystem::path> path_dirs() const override;
  bool free_input() const override;
  // "rustup check", read line by line.
  std::optional<Result<std::vector<UpdateSuggestion>>> check_updates(const CommandRunner& runner) const override;
  std::optional<ToolCommand> upgrade_command(std::string_view version) const override;

 private:
  ToolCommand rustup(std::vector<std::string> args) const;

  RustupInstall r_;
  // The sizes of its version folders, until one of them changes.
  mutable SizeMemo sizes_;
};

// rustup on the search path, else the one in cargo's bin folder (CARGO_HOME,
// else the home folder's ".cargo"); none without either.
std::unique_ptr<const Rustup> detect_rustup(const ProbeEnv& probe);

// The channel part of a toolchain name: the name cut at the first of the
// host markers ("-x86_64-", "-aarch64-", ...) in that list's order that it
// holds anywhere; the whole name without one.
std::string strip_host_triple(std::string_view toolchain);

// One line of "rustup check" about an installed toolchain with an update;
// none for every other line.
std::optional<UpdateSuggestion> parse_check_line(const std::vector<records::InstalledVersion>& installed,
                                                 std::string_view line);

}  // namespace cv::runtimes
