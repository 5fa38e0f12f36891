/*
 * Holds the JSON text that to_json gives for update statuses, and for the UpdateInfo record that
 * carries one, against literal strings. Rows go to expect_written as a case name, the text
 * produced and the text expected, so a renamed key, or an optional that is left out instead of
 * written as null, shows up under the name of its case.
 */
#include <gtest/gtest.h>

#include "cv/records/updater.hpp"
#include "golden.hpp"

namespace cv::records {
namespace {

using json::to_json;
using testing::expect_written;

// The parameter type turns a braced alternative such as {S::Idle{}} into an UpdateStatus; a bare
// braced list has no type of its own.
std::string status(UpdateStatus s) { return to_json(s); }

TEST(UpdaterRecords, WrittenForms) {
  using S = UpdateStatus;
  expect_written({
      {"idle", status({S::Idle{}}), R"({"state":"idle"})"},
      {"checking", status({S::Checking{}}), R"({"state":"checking"})"},
      {"up to date", status({S::UpToDate{42}}), R"({"state":"upToDate","checkedAt":42})"},
      {"available, plain notes", status({S::Available{"0.2.0", "fixes", {}, {}}}),
       R"({"state":"available","version":"0.2.0","notes":"fixes","notesVi":null,"notesI18n":{}})"},
      {"available, translated notes",
       status({S::Available{
           "0.2.0", {}, "sửa lỗi", {{"zh", "修复"}, {"es", "arreglos"}, {"Zz", "z"}, {"ar", "إصلاحات"}}}}),
       R"({"state":"available","version":"0.2.0","notes":null,"notesVi":"sửa lỗi",)"
       R"("notesI18n":{"Zz":"z","ar":"إصلاحات","es":"arreglos","zh":"修复"}})"},
      {"downloading, size unknown", status({S::Downloading{"0.2.0", 0, {}}}),
       R"({"state":"downloading","version":"0.2.0","downloaded":0,"total":null})"},
      {"downloading", status({S::Downloading{"0.2.0", 1048576, 18446744073709551615u}}),
       R"({"state":"downloading","version":"0.2.0","downloaded":1048576,"total":18446744073709551615})"},
      {"installing", status({S::Installing{"0.2.0"}}), R"({"state":"installing","version":"0.2.0"})"},
      {"error without release", status({S::Error{"network \"down\"", {}}}),
       R"({"state":"error","message":"network \"down\"","version":null,"unwritableFolder":null,"reason":null})"},
      {"error", status({S::Error{"bad signature", "0.2.0"}}),
       R"({"state":"error","message":"bad signature","version":"0.2.0","unwritableFolder":null,"reason":null})"},
      {"a failure the pages word", status({S::Error{"timeout after 30 s", "0.2.0", {}, "update_download"}}),
       R"({"state":"error","message":"timeout after 30 s","version":"0.2.0","unwritableFolder":null,)"
       R"("reason":"update_download"})"},
      {"a folder the user may not write", status({S::Error{"cannot update", "0.2.0", "/usr/local/bin"}}),
       R"({"state":"error","message":"cannot update","version":"0.2.0","unwritableFolder":"/usr/local/bin","reason":null})"},
      {"info", to_json(UpdateInfo{"0.1.0", true, {S::UpToDate{-1}}, true}),
       R"({"currentVersion":"0.1.0","autoCheck":true,"status":{"state":"upToDate","checkedAt":-1},"configured":true})"},
      {"a build without updates", to_json(UpdateInfo{"0.1.0", false, {S::Idle{}}, false}),
       R"({"currentVersion":"0.1.0","autoCheck":false,"status":{"state":"idle"},"configured":false})"},
  });
}

}  // namespace
}  // namespace cv::records
