// What the versions tab offers to install for one language, marked installed
// and grouped by release line, and the upgrades to suggest when the manager
// has no update check of its own. Both only read the `System`.
#pragma once

#include <string_view>
#include <vector>

#include "cv/records/runtimes.hpp"
#include "cv/runtimes/manager.hpp"
#include "cv/runtimes/system.hpp"

namespace cv::runtimes {

// "no supported version manager for {lang} on this computer".
RuntimesError no_manager_error(std::string_view lang);

// The manager's listing, run through `runner`, in its order, each entry's
// `installed` (same id, or the same version once leading 'v's are dropped
// from both) and `line` filled in. Unsupported without a manager; the
// listing's own error unchanged.
Result<std::vector<records::AvailableVersion>> available_for(const System& system, std::string_view lang,
                                                             const CommandRunner& runner);

// For every installed version that is the newest installed one of its release
// line, the newest available non-pre-release of that line that is newer than
// it (the later of equal ones), in the installed list's order. Never fails.
std::vector<UpdateSuggestion> updates_from_available(const System& system, std::string_view lang,
                                                     const std::vector<records::AvailableVersion>& available);

}  // namespace cv::runtimes
