// The UI language: which of the twelve the pages and the trays speak, from
// the user's preference or, for "auto", from the environment and the system.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cv/records/app.hpp"

namespace cv::app {

struct AppState;

// Where "auto" looks. The environment lookup tells unset (none) from set; the
// system's list is asked again on every resolution, so a change takes effect
// at the next one. Tests hand both in.
struct LanguageSources {
  std::function<std::optional<std::string>(const char* name)> environment;
  std::function<std::vector<std::string>()> system_languages;
};

// The process environment, and the system locale files under `root`.
LanguageSources system_language_sources(std::filesystem::path root = "/");

// The system's preferred UI languages: "/etc/locale.conf", else
// "/etc/default/locale" (under `root`): the pieces of LANGUAGE, then LANG.
// A missing or unreadable file gives none.
std::vector<std::string> read_system_languages(const std::filesystem::path& root);

// The language of a locale or language tag ("pt_BR", "zh-Hans-CN", "fr.UTF-8"),
// or none when its first piece is not one of the twelve codes.
std::optional<records::Language> language_of_tag(std::string_view tag);

records::Language resolve_language(records::LangPref pref, const LanguageSources& sources);

// The language in force for the state's preference.
records::Language current_language(AppState& state);

}  // namespace cv::app
