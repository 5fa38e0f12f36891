// Where the version managers keep their programs on this platform: the one
// place that knows the file names and folders that differ between the
// desktop systems the managers run on. Everything else in the back ends is
// the same everywhere.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "cv/runtimes/probe.hpp"
#include "cv/runtimes/runner.hpp"

namespace cv::runtimes {

struct ManagerPlatform {
  // Added to a program's name to make its file name ("rustup", "uv", "mise").
  std::string_view program_suffix;
  // The shell nvm's script runs in, by absolute path: a folder early on our
  // search path cannot put another program in its place.
  std::string_view bash;
  // A program of an installed version, below that version's folder.
  std::string_view nvm_node;      // an nvm version
  std::string_view rustup_rustc;  // a rustup toolchain
  std::string_view uv_python;     // a uv installation
  // Below the home folder, where mise is looked for when the search path has
  // none, in this order.
  std::array<std::string_view, 3> mise_candidate_dirs;
  // mise's data folder when MISE_DATA_DIR is not set: below XDG_DATA_HOME,
  // else below the home folder's `mise_data_home`.
  std::string_view mise_data_home;
};

inline constexpr ManagerPlatform kManagerPlatform{
    .program_suffix = "",
    .bash = "/bin/bash",
    .nvm_node = "bin/node",
    .rustup_rustc = "bin/rustc",
    .uv_python = "bin/python3",
    .mise_candidate_dirs = {".local/bin", ".local/share/mise/bin", ".cargo/bin"},
    .mise_data_home = ".local/share",
};

// The file name of the program `name`.
std::string program_file(std::string_view name);

// mise's data folder: MISE_DATA_DIR when the probe saw it set and not empty,
// else XDG_DATA_HOME (the same way), else the home folder's ".local/share",
// joined with "mise".
std::filesystem::path mise_data_dir(const ProbeEnv& probe);

// A command that fails at once with `message` as its output: what a back end
// answers to an action that never reaches it, so that a mistaken caller
// sees a failed job instead of a run of the wrong program.
ToolCommand failing_command(std::string_view message);

}  // namespace cv::runtimes
