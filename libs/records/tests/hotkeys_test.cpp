/*
 * Pins the exact JSON text of the hotkey records and the way a stored HotkeyConfig is read back.
 * Written cases compare whole strings, so a change in key order, spacing or null handling fails
 * them. Read cases go through Source::Setting, so their expected errors end in a line and column.
 */
#include <gtest/gtest.h>

#include "cv/records/hotkeys.hpp"
#include "golden.hpp"

namespace cv::records {
namespace {

using json::to_json;
using testing::expect_reads;
using testing::expect_refused;
using testing::expect_written;
using testing::Source;

TEST(HotkeyRecords, WrittenForms) {
  expect_written({
      {"default hotkeys", to_json(HotkeyConfig{}),
       R"({"notes":"Super+Alt+N","quickNote":"","clipboard":"Super+Alt+V","ports":"Super+Alt+P"})"},
      {"hotkeys view",
       to_json(HotkeysView{HotkeyConfig{}, HotkeyStrategy::GnomeKeybinding, {}, ShortcutSettings::Unknown}),
       R"({"config":{"notes":"Super+Alt+N","quickNote":"","clipboard":"Super+Alt+V","ports":"Super+Alt+P"},)"
       R"("strategy":"GnomeKeybinding","commands":[],"bindIn":"unknown"})"},
      {"hotkeys bound by hand on KDE",
       to_json(HotkeysView{HotkeyConfig{},
                           HotkeyStrategy::Manual,
                           {{"notes", "/usr/bin/corvantis toggle notes"}},
                           ShortcutSettings::Kde}),
       R"({"config":{"notes":"Super+Alt+N","quickNote":"","clipboard":"Super+Alt+V","ports":"Super+Alt+P"},)"
       R"("strategy":"Manual","commands":[{"target":"notes","command":"/usr/bin/corvantis toggle notes"}],)"
       R"("bindIn":"kde"})"},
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

TEST(HotkeyConfigRead, StoredForms) {
  // A missing quickNote reads as an empty string, unknown keys are skipped, and an array fills
  // notes, quickNote, clipboard, ports in that order.
  expect_reads<HotkeyConfig>(
      Source::Setting,
      {
          {R"({"notes":"Super+Alt+N","clipboard":"Ctrl+Alt+V","ports":"Super+Alt+P"})",
           {"Super+Alt+N", "", "Ctrl+Alt+V", "Super+Alt+P"}},
          {R"({"ports":"P","other":1,"clipboard":"C","quickNote":"Q","notes":"N"} )", {"N", "Q", "C", "P"}},
          {R"(["N","Q","C","P"])", {"N", "Q", "C", "P"}},
      });
  // Columns count from 1: 29 is the closing brace, 21 the colon after the second notes, 42 the
  // stray x and 13 the closing bracket. An array needs all four elements, though an object may
  // omit quickNote.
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
