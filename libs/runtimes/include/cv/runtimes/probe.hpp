// What the machine probe found: the search path, the variables the version
// managers read and the developer programs on the search path with their
// version lines. The probe prints a small line protocol (markers, then PATH,
// VAR and BIN lines of TAB-separated fields) that `parse_probe_output` reads.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cv/records/runtimes.hpp"

namespace cv::runtimes {

inline constexpr std::string_view kProbeStart = "@@CV-PROBE@@";
inline constexpr std::string_view kProbeEnd = "@@CV-PROBE-END@@";

// One program found on the search path.
struct ProbeBin {
  std::string path;          // exactly as printed
  std::string version_line;  // the first line of its version output, trimmed; may be empty
  // Set when asking its version ended in an error (the program does not
  // start): the first line of its output that speaks of an error, else its
  // first line, else empty (it said nothing).
  std::optional<std::string> error = std::nullopt;
  // The status it ended with then.
  std::optional<int> exit_status = std::nullopt;

  friend bool operator==(const ProbeBin&, const ProbeBin&) = default;
};

struct ProbeEnv {
  std::filesystem::path home;               // set by the probe runner; empty from the parser
  std::string shell;                        // likewise
  std::vector<std::string> path;            // the search path's entries in order, empty ones left out
  std::map<std::string, std::string> vars;  // a name is present only when a VAR line named it
  std::map<std::string, ProbeBin> tools;    // by program name
  // Why a program's version is missing, by program name: "timeout" when it
  // gave no answer within its own limit, "exit" when it ended in an error.
  std::map<std::string, std::string> failures;
  // What every card should say about how this was read (a terminal's PATH
  // that could not be read, for one); set by the probe runner.
  std::vector<records::RuntimeNotice> notices;
  // What a new terminal starts with, as its shell was read: what the
  // programs run for this machine start with. None: this program's own.
  std::shared_ptr<const std::vector<std::pair<std::string, std::string>>> environment;

  friend bool operator==(const ProbeEnv&, const ProbeEnv&) = default;
};

// Reads the text between the first start marker and the first end marker
// after it (to the end without one); without a start marker nothing is read.
// Lines end at LF, one CR before it going too. PATH entries are split at
// `separator`. Never fails: lines it does not know are skipped.
ProbeEnv parse_probe_output(std::string_view text, char separator);

// The folder the variable names when the probe reported it non-empty, else
// the home folder joined with `fallback` (".nvm" for NVM_DIR).
std::filesystem::path env_dir(const ProbeEnv& probe, std::string_view name, std::string_view fallback);

// The version number in a program's first output line: a run of letters,
// digits, "+", "-" and "." that starts with a digit at the start of the line,
// after a character that is no letter or digit, or after "o" or "v" ("go1.22",
// "v20"), and that holds a "."; without its trailing "+", "-" and ".".
std::optional<std::string> version_from_line(std::string_view line);

}  // namespace cv::runtimes
