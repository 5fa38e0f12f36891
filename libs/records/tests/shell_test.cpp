/*
 * Checks the JSON of the records that describe the application shell: language, onboarding,
 * hotkeys, app details and focus reports. One test compares written text in full; the others feed
 * JSON to read and compare either the value or the exact error. Focus reports are read as command
 * arguments, HotkeyConfig as a stored setting, and language preferences as both, so position
 * suffixes appear just in the setting cases. sample_report is shared by the writing and reading
 * tests, and its values must match the literals in both.
 */
#include <gtest/gtest.h>

#include "cv/records/shell.hpp"
#include "golden.hpp"

namespace cv::records {
namespace {

using json::to_json;
using testing::expect_reads;
using testing::expect_refused;
using testing::expect_written;
using testing::read;
using testing::Source;

// Returns a new value on each call, so a test can change its copy without affecting other uses.
// The last three numbers are the sent, shown and reported times.
FocusReport sample_report() { return {"clip-popup", true, false, 1700000000000, 1700000000040, 1700000000090}; }

TEST(ShellRecords, WrittenForms) {
  // The counts and latencies are set by hand; writing them doesn't depend on the two samples in
  // the list.
  FocusStats stats{2, 1, 40, 90, {sample_report(), {"note-popup", true, true, 5, 6, 7}}};
  // The data directory mixes backslashes, quotes, a tab and ë: the first three are escaped and ë
  // stays as UTF-8. Empty latencies are null, whereas a shortcut that is not set is an empty
  // string.
  expect_written({
      {"language", to_json(LanguageInfo{LangPref::Auto, Language::Vi}), R"({"pref":"auto","resolved":"vi"})"},
      {"onboarding", to_json(OnboardingInfo{true, false}), R"({"done":true,"offerUinput":false})"},
      {"default hotkeys", to_json(HotkeyConfig{}),
       R"({"notes":"Super+Alt+N","quickNote":"","clipboard":"Super+Alt+V","ports":"Super+Alt+P"})"},
      {"app info",
       to_json(AppInfo{"0.1.0", "windows", false, "ubuntu:gnome", HotkeyStrategy::Plugin,
                       HotkeyConfig{"Super+Alt+N", "Ctrl+Alt+Q", "", "Super+Alt+P"},
                       "0190a5e2-7c3b-7000-8000-000000000001", "C:\\Users\\Zoë \"z\"\\AppData\tx"}),
       R"({"version":"0.1.0","os":"windows","wayland":false,"desktop":"ubuntu:gnome","hotkeyStrategy":"Plugin",)"
       R"("hotkeys":{"notes":"Super+Alt+N","quickNote":"Ctrl+Alt+Q","clipboard":"","ports":"Super+Alt+P"},)"
       R"("deviceId":"0190a5e2-7c3b-7000-8000-000000000001","dataDir":"C:\\Users\\Zoë \"z\"\\AppData\tx"})"},
      {"focus stats without samples", to_json(FocusStats{}),
       R"({"total":0,"focused":0,"latencyP50":null,"latencyMax":null,"recent":[]})"},
      {"focus stats", to_json(stats),
       R"({"total":2,"focused":1,"latencyP50":40,"latencyMax":90,"recent":[)"
       R"({"label":"clip-popup","documentFocused":true,"inputFocused":false,"sentAtMs":1700000000000,)"
       R"("shownAtMs":1700000000040,"reportedAtMs":1700000000090},)"
       R"({"label":"note-popup","documentFocused":true,"inputFocused":true,"sentAtMs":5,"shownAtMs":6,"reportedAtMs":7}]})"},
      {"hotkeys view", to_json(HotkeysView{HotkeyConfig{}, HotkeyStrategy::GnomeKeybinding}),
       R"({"config":{"notes":"Super+Alt+N","quickNote":"","clipboard":"Super+Alt+V","ports":"Super+Alt+P"},)"
       R"("strategy":"GnomeKeybinding"})"},
      {"acceptable accelerator",
       to_json(HotkeyCheck{"Super+Alt+C", std::nullopt, {}, false, std::nullopt, std::nullopt}),
       R"({"normalized":"Super+Alt+C","error":null,"conflicts":[],"inputMethodWarning":false,"refusal":null,)"
       R"("usedBy":null})"},
      {"refused accelerator",
       to_json(HotkeyCheck{"Super+K", "Super+K: taken", {"<Super>k", "a\x01"}, true, HotkeyRefusal::InUse, "notes"}),
       R"({"normalized":"Super+K","error":"Super+K: taken","conflicts":["<Super>k","a\u0001"],"inputMethodWarning":true,)"
       R"("refusal":"in_use","usedBy":"notes"})"},
      {"manual strategy", to_json(HotkeyStrategy::Manual), R"("Manual")"},
  });
}

TEST(FocusReportRead, Arguments) {
  // Holds the members without the outer braces, so cases can put extra keys before or after them.
  const std::string base =
      R"("label":"clip-popup","documentFocused":true,"inputFocused":false,"sentAtMs":1700000000000,"shownAtMs":1700000000040)";
  FocusReport unstamped = sample_report();
  // A report without reportedAtMs reads as 0, which is what the cases that omit it expect.
  unstamped.reported_at_ms = 0;
  // Key names are case-sensitive: ReportedAtMs is skipped as unknown, so its 5 is dropped and the
  // time stays 0. Only the last array element may be left out, which is why five and six elements
  // both pass.
  expect_reads<FocusReport>(
      Source::Argument, {
                            {"{" + base + "}", unstamped},
                            {"{" + base + R"(,"reportedAtMs":1700000000090})", sample_report()},
                            {R"({"extra":[1,{"x":null}],)" + base + R"(,"ReportedAtMs":5})", unstamped},
                            {R"(["clip-popup",true,false,1700000000000,1700000000040])", unstamped},
                            {R"(["clip-popup",true,false,1700000000000,1700000000040,1700000000090])", sample_report()},
                        });
  // With several fields absent, the first in declaration order is named, so a report lacking
  // documentFocused and both times mentions just documentFocused. A wrong type is reported even
  // when later fields are missing. Times must be written as integers: 1e3 is refused although it
  // equals 1000. A negative integer is an invalid value, a fraction an invalid type. reportedAtMs
  // may be absent but not null, and length errors say 6 elements even though 5 are accepted.
  expect_refused<FocusReport>(
      Source::Argument,
      {
          {"{}", "missing field `label`"},
          {R"({"inputFocused":true,"label":"x"})", "missing field `documentFocused`"},
          {R"({"label":"x","documentFocused":true,"inputFocused":true,"sentAtMs":1})", "missing field `shownAtMs`"},
          {R"({"label":"x","documentFocused":true,"inputFocused":true,"sentAtMs":-1,"shownAtMs":1})",
           "invalid value: integer `-1`, expected u64"},
          {R"({"label":"x","documentFocused":true,"inputFocused":true,"sentAtMs":1.5,"shownAtMs":1})",
           "invalid type: floating point `1.5`, expected u64"},
          {R"({"label":"x","documentFocused":true,"inputFocused":true,"sentAtMs":1e3,"shownAtMs":1})",
           "invalid type: floating point `1000.0`, expected u64"},
          {"{" + base + R"(,"reportedAtMs":null})", "invalid type: null, expected u64"},
          {R"({"label":"x","documentFocused":"yes"})", "invalid type: string \"yes\", expected a boolean"},
          {R"(["x",true,false,1])", "invalid length 4, expected struct FocusReport with 6 elements"},
          {R"(["x",true,false,1,2,3,4])", "invalid length 7, expected struct FocusReport with 6 elements"},
          {"\"report\"", "invalid type: string \"report\", expected struct FocusReport"},
      });
}

TEST(LanguageRead, PreferenceAndLanguageTexts) {
  EXPECT_EQ(to_json(read<LangPref>(Source::Argument, R"("auto")").value()), R"("auto")");
  // A value without data can also be given as an object with its name as the key and null as the
  // content.
  expect_reads<LangPref>(Source::Argument, {{R"({"en":null})", LangPref::En}});
  // The stored setting may carry blanks and line breaks after the value.
  expect_reads<LangPref>(Source::Setting, {{" \"id\" \t\r\n", LangPref::Id}});
  // Anything other than blanks after the value is refused; column 6 is the x.
  expect_refused<LangPref>(Source::Setting, {{R"("vi" x)", "trailing characters at line 1 column 6"}});

  // The list is part of the error text, in this order, so adding a language changes these messages
  // too.
  const std::string prefs = "one of `auto`, `en`, `vi`, `zh`, `ja`, `hi`, `es`, `fr`, `ar`, `bn`, `ru`, `pt`, `id`";
  // Names must match exactly: other capitals are refused, and a region tag such as en-US is not
  // shortened to en.
  expect_refused<LangPref>(Source::Argument, {
                                                 {R"("Auto")", "invalid value: string \"Auto\", expected " + prefs},
                                                 {R"("EN")", "invalid value: string \"EN\", expected " + prefs},
                                                 {R"("en-US")", "invalid value: string \"en-US\", expected " + prefs},
                                                 {R"({"en":1})", "invalid type: integer `1`, expected unit variant"},
                                                 {"null", "invalid type: null, expected enum LangPref"},
                                             });

  EXPECT_EQ(to_json(Language::Id), R"("id")");
  // Language is a resolved choice, so auto is valid for LangPref but not here, and the error lists
  // the names without it.
  expect_refused<Language>(Source::Argument,
                           {{R"("auto")",
                             "invalid value: string \"auto\", expected one of `en`, `vi`, `zh`, `ja`, "
                             "`hi`, `es`, `fr`, `ar`, `bn`, `ru`, `pt`, `id`"}});
}

TEST(HotkeyConfigRead, StoredForms) {
  // The first case leaves out quickNote and gets an empty string; the second shows that key order
  // is free and that a blank may follow the object.
  expect_reads<HotkeyConfig>(
      Source::Setting,
      {
          {R"({"notes":"Super+Alt+N","clipboard":"Ctrl+Alt+V","ports":"Super+Alt+P"})",
           {"Super+Alt+N", "", "Ctrl+Alt+V", "Super+Alt+P"}},
          {R"({"ports":"P","other":1,"clipboard":"C","quickNote":"Q","notes":"N"} )", {"N", "Q", "C", "P"}},
          {R"(["N","Q","C","P"])", {"N", "Q", "C", "P"}},
      });
  // The missing field is reported at the closing brace, column 29, and the repeated one at the
  // colon after its name, column 21, so a second value doesn't silently replace the first.
  expect_refused<HotkeyConfig>(
      Source::Setting,
      {
          {R"({"notes":"N","clipboard":"C"})", "missing field `ports` at line 1 column 29"},
          {R"({"notes":"N","notes":"M","clipboard":"C","ports":"P"})", "duplicate field `notes` at line 1 column 21"},
          {R"({"notes":"N","clipboard":"C","ports":"P"}x)", "trailing characters at line 1 column 42"},
          {R"(["N","Q","C"])", "invalid length 3, expected struct HotkeyConfig with 4 elements at line 1 column 13"},
      });
}

}  // namespace
}  // namespace cv::records
