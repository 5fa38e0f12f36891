// What a change of the machine needs, built from a `System`: the one or two
// commands of a version-change job and the pin of a project's version, with
// the pin file's name and the folders a manager needs on PATH. Every refusal
// comes before anything runs or is written. (`System::command` is declared
// with `System`.)
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cv/runtimes/runner.hpp"
#include "cv/runtimes/system.hpp"

namespace cv::runtimes {

// How long a manager's own pin command may run.
inline constexpr std::chrono::seconds kProjectCommandLimit{120};

// The commands of an upgrade from `from` to `to`, in order: the in-place
// update for the same text; for the default version set_default alone with
// "uv" and "mise" (they install what they make the default), else install
// then set_default; for any other version install alone.
Result<std::vector<ToolCommand>> upgrade_commands(const System& system, std::string_view lang, std::string_view from,
                                                  std::string_view to);

// Pins `version` in `folder`: the manager's own command (within 120 s, its
// output dropped) or its pin text written to the pin file. Answers the pin
// file's path.
Result<std::filesystem::path> project_set(const System& system, const std::filesystem::path& folder,
                                          std::string_view lang, std::string_view version);

// The manager's pin file name.
Result<std::string> project_file_for(const System& system, std::string_view lang);
// The name of the pin file in `folder` that the manager reads for the
// language: one already pinning it there, else the manager's pin file name.
Result<std::string> project_file_in(const System& system, const std::filesystem::path& folder, std::string_view lang);
// The folders the manager needs on PATH, as display texts, in order.
Result<std::vector<std::string>> path_dirs_for(const System& system, std::string_view lang);

}  // namespace cv::runtimes
