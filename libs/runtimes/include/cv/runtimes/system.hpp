// The detection snapshot of the versions tab: what the probe found and the
// version managers present, and from it one card per language. A `System`
// is never changed once built and is shared by reference count between the
// commands and the job thread; every operation here only reads it.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cv/env.hpp"
#include "cv/records/runtimes.hpp"
#include "cv/runtimes/languages.hpp"
#include "cv/runtimes/manager.hpp"
#include "cv/runtimes/probe.hpp"
#include "cv/runtimes/terminal_env.hpp"

namespace cv::runtimes {

using ManagerList = std::vector<std::unique_ptr<const VersionManager>>;

struct System {
  ProbeEnv probe;  // holds the home folder and the shell name too
  // In detection order, which settles ties between managers of a language.
  ManagerList managers;
  bool mise_present = false;

  const std::filesystem::path& home() const { return probe.home; }
  const std::string& shell() const { return probe.shell; }

  // The one command of `action` for the language (changes.cpp): refused
  // before anything runs for a bad version, a language without a manager,
  // the uninstall of the default or of a version not installed, and for
  // install_manager here.
  Result<ToolCommand> command(std::string_view lang, JobAction action, std::string_view version) const;
};

using cv::EnvLookup;
using cv::process_env;

// Runs the machine probe for a home folder and shell name.
using ProbeRunner = std::function<ProbeEnv(const std::filesystem::path& home, const std::string& shell)>;
// The stored user PATH entries (joined by ':') of a home folder; empty for none.
using StoredPathLookup = std::function<std::string(const std::filesystem::path& home)>;
// The sh probe with its 15 s limit over this program's search path, with the
// stored user PATH entries in front: a change of them is seen by the next
// detection, before the next login passes them on.
ProbeRunner sh_probe(StoredPathLookup stored_path = {});

// The shells whose start-up files Corvantis reads and writes.
bool supported_shell(std::string_view shell_name);

// The probe as a new terminal sees the machine: over the environment
// `read_terminal_env` gave for SHELL (from `env`), which the answer keeps for
// the programs run for it. The read is kept in `cache` (one of its own when
// none is given) until a start-up file changes. When it cannot be read, the
// sh probe with the stored entries in front, as before, and a notice that
// says why.
ProbeRunner terminal_probe(EnvLookup env, StoredPathLookup stored_path = {},
                           std::chrono::milliseconds limit = kTerminalReadLimit,
                           std::shared_ptr<TerminalEnvCache> cache = nullptr);

// One back end's detection: its objects (none when the manager is not
// found; one per language for mise). It reads the probe results and the
// file system and never fails.
using BackEndDetector = std::function<ManagerList(const ProbeEnv& probe)>;

// The detectors of the four back ends, in the order their objects are kept:
// nvm, rustup, uv, then mise with one object per language.
std::vector<BackEndDetector> back_end_detectors();

// Home: HOME when set, else USERPROFILE; "/" when the one taken is empty or
// neither is set. Shell: the base name of SHELL (empty when unset). Then the
// probe, then each detector in order; `mise_present` when a "mise" object
// was found. Never fails.
std::shared_ptr<const System> detect_system(const EnvLookup& env, const ProbeRunner& probe,
                                            std::span<const BackEndDetector> detectors);

// The language's first program that the probe found, in the order of its
// row; none for a text that is not one of the nine.
const ProbeBin* active_binary(const ProbeEnv& probe, std::string_view lang);

// Among the managers of `lang` (list order), the first that owns its active
// program, else the first; null without one.
const VersionManager* manager_for(const System& system, std::string_view lang);

// The card of one language row; none only for a row that is not one of the
// nine and has neither a program nor a manager.
std::optional<records::Runtime> runtime_card(const System& system, const LanguageSpec& language);

// The cards of the nine languages, in table order.
std::vector<records::Runtime> list_runtimes(const System& system);

// None when the language has no manager or its manager has no update check
// of its own; else that check's answer.
std::optional<Result<std::vector<UpdateSuggestion>>> check_updates_for(const System& system, std::string_view lang,
                                                                       const CommandRunner& runner);

// A path as shell lines write it: "$HOME/" and the rest when it lies in the
// home folder (compared component by component; the home itself gives
// "$HOME/"), else its display text.
std::string display_home_path(const System& system, const std::filesystem::path& path);
// The same for the home folder of probe results, as detection writes paths.
std::string display_home_path(const ProbeEnv& probe, const std::filesystem::path& path);

}  // namespace cv::runtimes
