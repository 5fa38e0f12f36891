// The back end of Node.js through nvm, the shell-script version manager. Its
// installed versions, default and own version are read from nvm's folder;
// only its commands run nvm, by loading nvm.sh in bash.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cv/runtimes/manager.hpp"
#include "folder_size.hpp"

namespace cv::runtimes {

class Nvm final : public VersionManager {
 public:
  Nvm(std::filesystem::path nvm_dir, std::string nvm_dir_shown);

  const std::filesystem::path& nvm_dir() const { return nvm_dir_; }

  std::string name() const override;
  std::string lang() const override;
  // "version" of nvm's package.json.
  std::optional<std::string> version() const override;
  // The folders of versions/node that hold bin/node.
  std::vector<records::InstalledVersion> installed() const override;
  // What the alias "default" resolves to.
  std::optional<std::string> default_version(const std::vector<records::InstalledVersion>& installed) const override;
  // "nvm ls-remote", newest first.
  Result<std::vector<records::AvailableVersion>> available(const CommandRunner& runner) const override;
  ToolCommand command(JobAction action, std::string_view version) const override;
  std::string project_file() const override;
  std::string project_content(std::string_view version) const override;
  bool owns(std::string_view path) const override;
  bool on_path(const ProbeEnv& probe) const override;
  // NVM_DIR and the line that loads nvm.sh; none when the folder cannot be
  // written between double quotes.
  std::vector<std::string> rc_lines() const override;
  std::vector<std::filesystem::path> path_dirs() const override;

 private:
  std::filesystem::path nvm_dir_;
  std::string nvm_dir_shown_;
  // The sizes of its version folders, until one of them changes.
  mutable SizeMemo sizes_;
};

// nvm where NVM_DIR (or the home folder's ".nvm") holds the file nvm.sh;
// none without it.
std::unique_ptr<const Nvm> detect_nvm(const ProbeEnv& probe);

// bash running `nvm_line` once nvm.sh is loaded, with NVM_DIR set to the
// folder. Arguments appended to it are the script's "$1" and on.
ToolCommand nvm_command(const std::filesystem::path& nvm_dir, std::string_view nvm_line);

// The versions of "nvm ls-remote" output, newest (the last line) first; the
// newest is tagged "latest" unless it is an LTS release.
std::vector<records::AvailableVersion> parse_nvm_ls_remote(std::string_view output);

// The id of the installed version (newest first) that an alias text names,
// following alias files below `nvm_dir` at most five texts deep; none for a
// text naming nothing installed, and for one that would lead out of the
// alias folder (absolute, or with a ".." component).
std::optional<std::string> resolve_nvm_alias(const std::filesystem::path& nvm_dir, std::string_view text,
                                             const std::vector<records::InstalledVersion>& installed, int depth = 0);

}  // namespace cv::runtimes
