/*
 * Picks the UI language from the stored preference or, for Auto, from an ordered list of locale
 * tags. The tags come from one environment variable first and the system's locale files after it;
 * the first that names a supported language wins, and English is the fallback.
 */
#include "kernel/language.hpp"

#include <cstdlib>
#include <fstream>

#include "cv/json/codec.hpp"
#include "cv/utf8.hpp"
#include "kernel/state.hpp"

namespace cv::app {

namespace {

// Empty pieces are kept: "de::fr" gives three, empty text gives one. The views point into `text`,
// which must outlive them.
std::vector<std::string_view> split_colons(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(':', start);
    pieces.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

// A KEY=value line of a locale file; the value may be quoted.
std::optional<std::string_view> assignment(std::string_view line, std::string_view key) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  // The "=" must follow the key at once, so LANG does not match a LANGUAGE= line. The first test
  // also keeps the second substr in range on short lines.
  if (line.substr(0, key.size()) != key || line.substr(key.size(), 1) != "=") return std::nullopt;
  std::string_view value = line.substr(key.size() + 1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
    value.remove_suffix(1);
  // The size test keeps a lone quote from counting as both ends.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return value;
}

}  // namespace

std::vector<std::string> read_system_languages(const std::filesystem::path& root) {
  for (const char* file : {"etc/locale.conf", "etc/default/locale"}) {
    std::ifstream in(root / file);
    if (!in) continue;
    std::optional<std::string> language, lang;
    for (std::string line; std::getline(in, line);) {
      // A later assignment of the same key replaces an earlier one.
      if (auto v = assignment(line, "LANGUAGE")) language = std::string(*v);
      if (auto v = assignment(line, "LANG")) lang = std::string(*v);
    }
    std::vector<std::string> out;
    if (language)
      for (auto piece : split_colons(*language))
        if (!piece.empty()) out.emplace_back(piece);
    if (lang && !lang->empty()) out.push_back(*lang);
    // The first file that opens settles it, even when it sets neither key.
    return out;
  }
  return {};
}

LanguageSources system_language_sources(std::filesystem::path root) {
  return {
      [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (!value) return std::nullopt;
        return std::string(value);
      },
      [root = std::move(root)] { return read_system_languages(root); },
  };
}

std::optional<records::Language> language_of_tag(std::string_view tag) {
  const std::size_t cut = tag.find_first_of("-_.@");
  std::string code(tag.substr(0, cut));
  if (code.empty()) return std::nullopt;
  for (char& c : code)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // "pt_BR" arrives here as "pt"; "C" and "POSIX" stop here.
  if (code.size() != 2) return std::nullopt;
  auto language = json::from_text<records::Language>(code);
  if (!language) return std::nullopt;
  return *language;
}

records::Language resolve_language(records::LangPref pref, const LanguageSources& sources) {
  // Relies on LangPref listing Auto first and then the languages in Language's order, each one
  // higher.
  if (pref != records::LangPref::Auto) return static_cast<records::Language>(static_cast<int>(pref) - 1);
  std::vector<std::string> candidates;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE", "LANG"}) {
    auto value = sources.environment(name);
    // An unset, empty or invalid UTF-8 value passes the turn to the next variable.
    if (!value || value->empty() || !utf8::is_valid(*value)) continue;
    for (auto piece : split_colons(*value)) candidates.emplace_back(piece);
    // With LC_ALL=C and LANG=de, LANG is not consulted; the search goes on with the system's list.
    break;  // only the first usable variable counts
  }
  for (auto& system : sources.system_languages()) candidates.push_back(std::move(system));
  for (const auto& tag : candidates)
    if (auto language = language_of_tag(tag)) return *language;
  return records::Language::En;
}

records::Language current_language(AppState& state) {
  return resolve_language(state.language_pref.get(), state.language_sources);
}

}  // namespace cv::app
