/*
 * Pins the JSON form of the clipboard records and the reading of the paste method. The written
 * cases pair a sparse record with a filled one, so optional fields are seen both as null and with
 * a value. The paste method is read from an argument and from a setting, in its plain and its
 * object form.
 */
#include <gtest/gtest.h>

#include "cv/records/clipboard.hpp"
#include "golden.hpp"

namespace cv::records {
namespace {

using json::to_json;
using testing::expect_reads;
using testing::expect_refused;
using testing::expect_written;
using testing::Source;

TEST(ClipboardRecords, WrittenForms) {
  // The preview holds 15 characters, counting the two quotes and the line break, but 16 bytes,
  // because é takes two in UTF-8. That is why chars and byteSize differ.
  const ClipEntry text_entry{7, "text", "héllo \"quoted\"\n", 15,           false,       std::nullopt, 1000, 2000,
                             1, 16,     std::nullopt,         std::nullopt, std::nullopt};
  // The negative id and time show that these numbers are signed. 9007199254740993 is 2^53 + 1, the
  // first whole number a double cannot hold, so its last digit would change if integers were
  // written by way of a double.
  const ClipEntry image_entry{-3,
                              "image",
                              "",
                              0,
                              true,
                              "mspaint",
                              -1,
                              9007199254740993,
                              2,
                              123456,
                              640,
                              480,
                              "data:image/png;base64,iVBORw0KGgo="};
  // The stored method and the effective one are written independently, here as portal and auto. A
  // pause without an end and a watcher without a detail would show null under their keys, which
  // are kept in the object.
  expect_written({
      {"stored portal",
       to_json(PasteInfo{PasteMethod::Portal, PasteMethod::Auto, false, false, false, std::nullopt, true, false}),
       R"({"method":"portal","effective":"auto","uinputAvailable":false,"ruleInstalled":false,"canEnable":false,)"
       R"("setupCommand":null,"native":true,"needsPermission":false})"},
      {"uinput with setup",
       to_json(PasteInfo{PasteMethod::Uinput, PasteMethod::Uinput, true, true, true, "sudo x", false, true}),
       R"({"method":"uinput","effective":"uinput","uinputAvailable":true,"ruleInstalled":true,"canEnable":true,)"
       R"("setupCommand":"sudo x","native":false,"needsPermission":true})"},
      {"text entry", to_json(text_entry),
       R"({"id":7,"kind":"text","preview":"héllo \"quoted\"\n","chars":15,"pinned":false,"sourceApp":null,)"
       R"("firstCopiedAt":1000,"lastCopiedAt":2000,"copyCount":1,"byteSize":16,"width":null,"height":null,"thumb":null})"},
      {"image entry", to_json(image_entry),
       R"({"id":-3,"kind":"image","preview":"","chars":0,"pinned":true,"sourceApp":"mspaint",)"
       R"("firstCopiedAt":-1,"lastCopiedAt":9007199254740993,"copyCount":2,"byteSize":123456,"width":640,"height":480,)"
       R"("thumb":"data:image/png;base64,iVBORw0KGgo="})"},
      {"before the watcher", to_json(ClipStatus{"none", "starting", std::nullopt, false, std::nullopt, false}),
       R"({"backend":"none","state":"starting","detail":null,"paused":false,"pausedUntil":null,"autoPaste":false})"},
      {"retrying and paused", to_json(ClipStatus{"win32", "retrying", "could not listen", true, 1700000000000, true}),
       R"({"backend":"win32","state":"retrying","detail":"could not listen","paused":true,"pausedUntil":1700000000000,"autoPaste":true})"},
  });
}

TEST(PasteMethodRead, WordsAndTheirObjectForm) {
  expect_reads<PasteMethod>(Source::Argument, {{R"("portal")", PasteMethod::Portal}});
  // The object form names the word as its key with null as the value, and reads the same as the
  // plain text "uinput".
  expect_reads<PasteMethod>(Source::Setting, {{R"({"uinput":null})", PasteMethod::Uinput}});
  // The match is case-sensitive, and the error lists the accepted words in their order.
  expect_refused<PasteMethod>(
      Source::Argument,
      {{R"("Portal")", "invalid value: string \"Portal\", expected one of `auto`, `uinput`, `portal`"}});
}

}  // namespace
}  // namespace cv::records
