// The back end of Python through uv. uv is asked where it keeps its Python
// installations once, at detection; the installations, the default and the
// PATH tests are read from disk and the probe; the listing and the jobs run
// the uv program detection found.
#pragma once

#include <chrono>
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

struct UvPython {
  std::string path;
  std::string version;
};

struct UvInstall {
  std::filesystem::path program;
  std::filesystem::path install_dir;  // one folder per installation
  std::filesystem::path bin_dir;      // the interpreters on PATH
  std::string bin_shown;              // as start-up lines write it
  // UV_PYTHON_INSTALL_DIR, UV_PYTHON_BIN_DIR, XDG_DATA_HOME, XDG_BIN_HOME as
  // the probe saw them.
  std::vector<std::pair<std::string, std::string>> env;
  std::optional<std::string> version;
  std::optional<UvPython> python;  // the python the probe found, with a version
};

class Uv final : public VersionManager {
 public:
  explicit Uv(UvInstall install);

  const UvInstall& install() const { return u_; }

  std::string name() const override;
  std::string lang() const override;
  std::optional<std::string> version() const override;
  // The installation folders, newest first.
  std::vector<records::InstalledVersion> installed() const override;
  // The installation of the python on PATH, when that lies in the bin folder.
  std::optional<std::string> default_version(const std::vector<records::InstalledVersion>& installed) const override;
  // The downloadable CPython versions of uv's JSON listing.
  Result<std::vector<records::AvailableVersion>> available(const CommandRunner& runner) const override;
  ToolCommand command(JobAction action, std::string_view version) const override;
  std::string project_file() const override;
  std::string project_content(std::string_view version) const override;
  bool owns(std::string_view path) const override;
  bool on_path(const ProbeEnv& probe) const override;
  // The export that puts the bin folder first; none when it cannot be
  // written between double quotes.
  std::vector<std::string> rc_lines() const override;
  std::vector<std::filesystem::path> path_dirs() const override;

 private:
  ToolCommand uv(std::vector<std::string> args) const;

  UvInstall u_;
  // The sizes of its version folders, until one of them changes.
  mutable SizeMemo sizes_;
};

inline constexpr std::chrono::seconds kUvDirLimit{10};

// uv on the search path, else in the home folder's ".local/bin", else in its
// ".cargo/bin"; none without one. Asks uv for its two folders ("python dir",
// with and without "--bin"), falling back to the folders its variables name.
std::unique_ptr<const Uv> detect_uv(const ProbeEnv& probe);

// The first non-blank line of standard output of uv with `args`, trimmed;
// none when the run fails in any way or prints only blank lines.
std::optional<std::filesystem::path> uv_python_dir(const std::filesystem::path& program,
                                                   const std::vector<std::pair<std::string, std::string>>& env,
                                                   std::vector<std::string> args,
                                                   std::shared_ptr<const Environment> base = nullptr);

// The version shown for an installation folder name: "3.12.1" for
// cpython-3.12.1-linux-x86_64-gnu, "pypy 3.10.14" for pypy-3.10.14-...; a
// text without "-" as it is.
std::string python_label(std::string_view name);

// The records of uv's JSON listing: default CPython builds, each version
// once, newest first; Failed when the text is not a JSON array.
Result<std::vector<records::AvailableVersion>> parse_uv_listing(std::string_view json_text);

}  // namespace cv::runtimes
