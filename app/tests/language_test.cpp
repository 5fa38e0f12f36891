/*
 * Checks how a locale tag becomes one of the program's languages, how the automatic choice is made
 * and how the system's language list is read. The three steps build on each other:
 * read_system_languages gives raw tags, resolve_language walks the environment and then that list,
 * and language_of_tag decides whether a single tag is usable. Environment, system list and root
 * folder are all handed in, so the results do not depend on the machine running the tests.
 */
#include "kernel/language.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "cv/json/codec.hpp"
#include "cv/testing/temp_dir.hpp"

namespace cv::app {
namespace {

using records::LangPref;
using records::Language;

// A tag without a language becomes "none", so a missing result can stand in the same table as the
// found ones.
std::string code(std::optional<Language> language) { return language ? std::string(json::to_text(*language)) : "none"; }

// The piece ends at the first "_", "-", "." or "@" and is compared whole and without regard to
// case: "Vi_VN" gives "vi", but "eng" is not cut down to "en", and "-en" has an empty first piece.
TEST(Language, TagsMapByTheirFirstPieceOnly) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"pt_BR", "pt"},       {"zh-Hans-CN", "zh"}, {"EN", "en"},   {"fr.UTF-8", "fr"}, {"de@euro", "none"},
      {"ru@cyrillic", "ru"}, {"eng", "none"},      {"C", "none"},  {"POSIX", "none"},  {"", "none"},
      {"-en", "none"},       {"id", "id"},         {"xx", "none"}, {"Vi_VN", "vi"},    {"é", "none"},
  };
  for (const auto& [tag, expected] : cases) EXPECT_EQ(code(language_of_tag(tag)), expected) << tag;
}

TEST(Language, AutoTakesTheFirstUsableVariableThenTheSystemList) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    std::string_view name;
    Env env;
    std::vector<std::string> system;
    std::string_view expected;
  };
  // A variable counts as usable when it is set, not empty and valid UTF-8, even if its language is
  // unsupported. With LC_ALL=de_DE and LANG=fr_FR the search stops at LC_ALL, finds nothing for
  // "de" and goes on to the system's list, never to LANG; with that list empty the result is "en".
  const Case cases[] = {
      {"LANG alone", {{"LANG", "fr_FR.UTF-8"}}, {}, "fr"},
      {"every piece of LANGUAGE in order", {{"LANGUAGE", "de:es"}}, {}, "es"},
      {"a set but empty variable is passed over", {{"LC_ALL", ""}, {"LANG", "ru_RU"}}, {}, "ru"},
      {"only the first usable variable is read", {{"LC_ALL", "de_DE"}, {"LANG", "fr_FR"}}, {}, "en"},
      {"then the system's languages", {{"LC_ALL", "de_DE"}, {"LANG", "fr_FR"}}, {"ja-JP"}, "ja"},
      {"no variable: the system's list in order", {}, {"vi-VN", "en-US"}, "vi"},
      {"nothing matches", {{"LANG", "C"}}, {"de-DE"}, "en"},
      {"text that is not UTF-8 is passed over", {{"LC_MESSAGES", "\xff"}, {"LANGUAGE", "ar"}}, {}, "ar"},
      {"empty pieces are candidates that give nothing", {{"LANGUAGE", "::bn"}}, {}, "bn"},
  };
  for (const auto& c : cases) {
    const LanguageSources sources{[&](const char* name) -> std::optional<std::string> {
                                    auto it = c.env.find(name);
                                    if (it == c.env.end()) return std::nullopt;
                                    return it->second;
                                  },
                                  [&] { return c.system; }};
    EXPECT_EQ(code(resolve_language(LangPref::Auto, sources)), c.expected) << c.name;
  }
  // Sources that offer nothing would make Auto answer "en", so the Pt and Id results can only come
  // from the stated preference.
  const LanguageSources none{[](const char*) { return std::optional<std::string>(); },
                             [] { return std::vector<std::string>{}; }};
  EXPECT_EQ(resolve_language(LangPref::Pt, none), Language::Pt);
  EXPECT_EQ(resolve_language(LangPref::En, none), Language::En);
  EXPECT_EQ(resolve_language(LangPref::Id, none), Language::Id);
}

TEST(Language, TheSystemListComesFromTheLocaleFiles) {
  cv::testing::TempDir root;
  std::filesystem::create_directories(root.path() / "etc/default");
  EXPECT_EQ(read_system_languages(root.path()), std::vector<std::string>{});

  // The stream is a temporary, closed at the end of the statement, so the text is on disk before
  // the next line reads it. The comment line and the quotes must not reach the result.
  std::ofstream(root.path() / "etc/default/locale") << "# set by the installer\nLANG=\"pt_BR.UTF-8\"\n";
  EXPECT_EQ(read_system_languages(root.path()), std::vector<std::string>{"pt_BR.UTF-8"});

  // locale.conf wins over the Debian file; LANGUAGE's pieces come before LANG.
  std::ofstream(root.path() / "etc/locale.conf") << "LANG=de_DE.UTF-8\nLANGUAGE=fr_FR:en_GB::\nLC_TIME=C\n";
  // The trailing "::" adds no empty entries and LC_TIME adds none either. The unsupported German
  // tag stays in, because choosing among the tags is left to resolve_language.
  EXPECT_EQ(read_system_languages(root.path()), (std::vector<std::string>{"fr_FR", "en_GB", "de_DE.UTF-8"}));
}

}  // namespace
}  // namespace cv::app
