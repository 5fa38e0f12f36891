/*
 * Joins what a version manager offers with what it has installed. One path marks each offered
 * version as installed or not and gives it its release line; the other picks, for an installed
 * version, the newest offered one of the same line. Both start from manager_for: without a manager
 * the first answers an error, the second an empty list.
 */
#include "cv/runtimes/available.hpp"

#include <algorithm>

#include "cv/runtimes/languages.hpp"
#include "version_order.hpp"
#include "version_text.hpp"

namespace cv::runtimes {

namespace {

std::string_view without_leading_v(std::string_view v) {
  while (v.starts_with('v')) v.remove_prefix(1);
  return v;
}

// Either the ids or the versions may match; leading v's are dropped on both sides, so "v20.1.0"
// and "20.1.0" are the same version.
bool is_installed(const std::vector<records::InstalledVersion>& installed, const records::AvailableVersion& a) {
  return std::any_of(installed.begin(), installed.end(), [&](const records::InstalledVersion& i) {
    return i.id == a.id || without_leading_v(i.version) == without_leading_v(a.version);
  });
}

}  // namespace

RuntimesError no_manager_error(std::string_view lang) {
  // The sentence names the language as its card does; an id no card has, as it came.
  const LanguageSpec* language = find_language(lang);
  return RuntimesError::Unsupported{"no supported version manager for " + std::string(lang) + " on this computer",
                                    Refusal::NoManager,
                                    {{"name", std::string(language ? language->name : lang)}}};
}

Result<std::vector<records::AvailableVersion>> available_for(const System& system, std::string_view lang,
                                                             const CommandRunner& runner) {
  const VersionManager* manager = manager_for(system, lang);
  if (manager == nullptr) return cv::unexpected(no_manager_error(lang));
  const auto installed = manager->installed();
  auto listed = manager->available(runner);
  if (!listed) return listed;
  for (auto& entry : *listed) {
    entry.installed = is_installed(installed, entry);
    entry.line = release_line(lang, entry.version);
  }
  return listed;
}

std::vector<UpdateSuggestion> updates_from_available(const System& system, std::string_view lang,
                                                     const std::vector<records::AvailableVersion>& available) {
  std::vector<UpdateSuggestion> out;
  const VersionManager* manager = manager_for(system, lang);
  if (manager == nullptr) return out;
  const auto installed = manager->installed();
  for (const auto& p : installed) {
    const std::string line = release_line(lang, p.version);
    // Without a line there is nothing to match on: an empty one would equal that of any other
    // version lacking a line.
    if (line.empty()) continue;
    // Only the newest installed version of a line gets a suggestion: with 20.1 and 20.3 both
    // there, 20.1 is passed over and 20.3 is compared with the offered ones.
    const bool newer_installed = std::any_of(installed.begin(), installed.end(), [&](const auto& other) {
      return other.id != p.id && release_line(lang, other.version) == line &&
             compare_versions(other.version, p.version);
    });
    if (newer_installed) continue;
    const records::AvailableVersion* best = nullptr;
    for (const auto& candidate : available) {
      if (candidate.tag == "pre-release") continue;
      if (release_line(lang, candidate.version) != line || !compare_versions(candidate.version, p.version)) continue;
      // A candidate not older than the best so far replaces it: of equal ones the later wins.
      if (best == nullptr || !compare_versions(best->version, candidate.version)) best = &candidate;
    }
    // No suggestion is made when nothing offered in the line is newer than the installed version.
    if (best != nullptr) out.push_back({p.id, p.version, best->id, best->version});
  }
  return out;
}

}  // namespace cv::runtimes
