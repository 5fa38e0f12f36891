/*
 * Pins the written form of the language, onboarding and app information records, and the reading
 * of the language texts. The preference accepts "auto" while the resolved language does not, so
 * both enums are read and their lists of accepted words are spelled out in the expected errors.
 * Arguments and stored settings are tried separately.
 */
#include <gtest/gtest.h>

#include "cv/records/app.hpp"
#include "golden.hpp"

namespace cv::records {
namespace {

using json::to_json;
using testing::expect_reads;
using testing::expect_refused;
using testing::expect_written;
using testing::read;
using testing::Source;

TEST(AppRecords, WrittenForms) {
  // The data folder mixes backslashes, quotes, a real tab and a non-ASCII letter: the first three
  // must be escaped, while the ë stays as it is. The cleared clipboard hotkey is written as an
  // empty string, not as null.
  expect_written({
      {"language", to_json(LanguageInfo{LangPref::Auto, Language::Vi}), R"({"pref":"auto","resolved":"vi"})"},
      {"onboarding", to_json(OnboardingInfo{true, false}), R"({"done":true,"offerUinput":false})"},
      {"app info",
       to_json(AppInfo{"0.1.0", "windows", false, "ubuntu:gnome", HotkeyStrategy::Plugin,
                       HotkeyConfig{"Super+Alt+N", "Ctrl+Alt+Q", "", "Super+Alt+P"},
                       "0190a5e2-7c3b-7000-8000-000000000001", "C:\\Users\\Zoë \"z\"\\AppData\tx",
                       TrayPresence::GnomeExtensionOff}),
       R"({"version":"0.1.0","os":"windows","wayland":false,"desktop":"ubuntu:gnome","hotkeyStrategy":"Plugin",)"
       R"("hotkeys":{"notes":"Super+Alt+N","quickNote":"Ctrl+Alt+Q","clipboard":"","ports":"Super+Alt+P"},)"
       R"("deviceId":"0190a5e2-7c3b-7000-8000-000000000001","dataDir":"C:\\Users\\Zoë \"z\"\\AppData\tx",)"
       R"("tray":"gnome_extension_off"})"},
  });
}

TEST(LanguageRead, PreferenceAndLanguageTexts) {
  EXPECT_EQ(to_json(read<LangPref>(Source::Argument, R"("auto")").value()), R"("auto")");
  // A unit enumerator may also come as an object with the word as its key, but only with null as
  // the value; {"en":1} is refused below.
  expect_reads<LangPref>(Source::Argument, {{R"({"en":null})", LangPref::En}});
  // The stored setting may carry blanks and line breaks after the value.
  expect_reads<LangPref>(Source::Setting, {{" \"id\" \t\r\n", LangPref::Id}});
  // Only blanks may follow the value. In "vi" x the quoted word takes columns 1 to 4 and the blank
  // column 5, so the x is reported at 6.
  expect_refused<LangPref>(Source::Setting, {{R"("vi" x)", "trailing characters at line 1 column 6"}});

  const std::string prefs = "one of `auto`, `en`, `vi`, `zh`, `ja`, `hi`, `es`, `fr`, `ar`, `bn`, `ru`, `pt`, `id`";
  // Words match exactly: neither another case nor a region suffix such as en-US is mapped to a
  // known language.
  expect_refused<LangPref>(Source::Argument, {
                                                 {R"("Auto")", "invalid value: string \"Auto\", expected " + prefs},
                                                 {R"("EN")", "invalid value: string \"EN\", expected " + prefs},
                                                 {R"("en-US")", "invalid value: string \"en-US\", expected " + prefs},
                                                 {R"({"en":1})", "invalid type: integer `1`, expected unit variant"},
                                                 {"null", "invalid type: null, expected enum LangPref"},
                                             });

  EXPECT_EQ(to_json(Language::Id), R"("id")");
  expect_refused<Language>(Source::Argument,
                           {{R"("auto")",
                             "invalid value: string \"auto\", expected one of `en`, `vi`, `zh`, `ja`, "
                             "`hi`, `es`, `fr`, `ar`, `bn`, `ru`, `pt`, `id`"}});
}

}  // namespace
}  // namespace cv::records
