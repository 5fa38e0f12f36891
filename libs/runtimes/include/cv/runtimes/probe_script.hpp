// The machine probe: one shell run that prints the search path, the variables
// the version managers read and, for each developer program, the first one on
// the search path with the first line of its version output, in the line
// protocol `parse_probe_output` reads.
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cv/runtimes/probe.hpp"
#include "cv/runtimes/runner.hpp"

namespace cv::runtimes {

// The variables reported, in the order of their VAR lines.
inline constexpr std::array<std::string_view, 18> kProbeVars = {
    "NVM_DIR",       "RUSTUP_HOME",     "CARGO_HOME",      "UV_PYTHON_INSTALL_DIR", "UV_PYTHON_BIN_DIR",
    "XDG_DATA_HOME", "XDG_BIN_HOME",    "XDG_CONFIG_HOME", "XDG_CACHE_HOME",        "XDG_STATE_HOME",
    "MISE_DATA_DIR", "MISE_CONFIG_DIR", "MISE_CACHE_DIR",  "MISE_STATE_DIR",        "MISE_GLOBAL_CONFIG_FILE",
    "LOCALAPPDATA",  "APPDATA",         "ZDOTDIR",
};

struct ProbeTool {
  std::string_view name;
  std::string_view version_arg;
};

// The programs looked for, in the order of their BIN lines.
inline constexpr std::array<ProbeTool, 13> kProbeTools = {{
    {"node", "--version"},
    {"python3", "--version"},
    {"python", "--version"},
    {"rustc", "--version"},
    {"go", "version"},
    {"java", "-version"},
    {"ruby", "--version"},
    {"deno", "--version"},
    {"bun", "--version"},
    {"php", "--version"},
    {"uv", "--version"},
    {"rustup", "--version"},
    {"mise", "--version"},
}};

inline constexpr std::chrono::milliseconds kProbeLimit{15000};
// How long one program may take to print its version; past it the program
// and what it started are killed and its line reads "timeout".
inline constexpr std::chrono::milliseconds kToolVersionLimit{3000};

// The probe as the Windows build runs it: a PowerShell script that reads the
// stored machine and user search paths afresh and skips app-execution
// aliases. Kept as data; nothing runs it here.
std::string powershell_probe_script();

// The probe this build runs: a POSIX sh script over the search path it is
// given, taking for each program the first executable regular file of that
// name in an absolute entry, run with its version argument, standard error
// joined and standard input empty, each within its own limit (a FAIL line
// "timeout" after the BIN line of one that gave no answer).
std::string sh_probe_script();

struct ProbeRun {
  // The search path the probe looks at; none: the one this program has.
  std::optional<std::string> search_path;
  std::chrono::milliseconds limit = kProbeLimit;
  std::chrono::milliseconds tool_limit = kToolVersionLimit;
  // The environment the probe starts from, as a new terminal has it; none: ours.
  std::shared_ptr<const Environment> base;
};

// Runs the sh probe as "/bin/sh -c <script>" under a control block of its
// own, so that cancelling a job never stops it, ends whatever the programs
// it asked left running, and parses what it printed
// (entries separated by ":"). Any failure (no shell, a non-zero exit, the time
// limit) reads as the empty text, a machine with nothing installed. `home`
// and `shell` are set in every answer.
ProbeEnv run_probe_script(const std::filesystem::path& home, std::string shell, const ProbeRun& run = {});

}  // namespace cv::runtimes
