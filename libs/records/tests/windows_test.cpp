/*
 * Checks how focus records cross the JSON boundary: FocusStats as written text, and FocusReport as
 * read from a Source::Argument value. sample_report feeds both directions, so a change to its
 * values must be matched in the JSON literals of both tests. Refused inputs are listed with their
 * full error text, which makes the wording part of what is tested.
 */
#include <gtest/gtest.h>

#include "cv/records/windows.hpp"
#include "golden.hpp"

namespace cv::records {
namespace {

using json::to_json;
using testing::expect_reads;
using testing::expect_refused;
using testing::expect_written;
using testing::Source;

// Filled by position, so the order of the record's fields matters. The two flags differ, which
// lets a swap of them show.
FocusReport sample_report() { return {"clip-popup", true, false, 1700000000000, 1700000000040, 1700000000090}; }

TEST(WindowRecords, WrittenForms) {
  // The counts and latencies are set by hand, and the expected text repeats them. The samples must
  // keep their order in recent.
  FocusStats stats{2, 1, 40, 90, {sample_report(), {"note-popup", true, true, 5, 6, 7}}};
  expect_written({
      {"focus stats without samples", to_json(FocusStats{}),
       R"({"total":0,"focused":0,"latencyP50":null,"latencyMax":null,"recent":[]})"},
      {"focus stats", to_json(stats),
       R"({"total":2,"focused":1,"latencyP50":40,"latencyMax":90,"recent":[)"
       R"({"label":"clip-popup","documentFocused":true,"inputFocused":false,"sentAtMs":1700000000000,)"
       R"("shownAtMs":1700000000040,"reportedAtMs":1700000000090},)"
       R"({"label":"note-popup","documentFocused":true,"inputFocused":true,"sentAtMs":5,"shownAtMs":6,"reportedAtMs":7}]})"},
  });
}

TEST(FocusReportRead, Arguments) {
  // Has no outer braces and no reportedAtMs, so rows can wrap it and add keys before or after it.
  const std::string base =
      R"("label":"clip-popup","documentFocused":true,"inputFocused":false,"sentAtMs":1700000000000,"shownAtMs":1700000000040)";
  // A report read without reportedAtMs gets 0 there, and this is the value expected for such rows.
  FocusReport unstamped = sample_report();
  unstamped.reported_at_ms = 0;
  // Unknown keys are skipped and names match by exact case: "ReportedAtMs":5 leaves the stamp at
  // 0. The array form may also omit its last element.
  expect_reads<FocusReport>(
      Source::Argument, {
                            {"{" + base + "}", unstamped},
                            {"{" + base + R"(,"reportedAtMs":1700000000090})", sample_report()},
                            {R"({"extra":[1,{"x":null}],)" + base + R"(,"ReportedAtMs":5})", unstamped},
                            {R"(["clip-popup",true,false,1700000000000,1700000000040])", unstamped},
                            {R"(["clip-popup",true,false,1700000000000,1700000000040,1700000000090])", sample_report()},
                        });
  // A wrong type is reported before a later missing field: "yes" is refused although inputFocused
  // is absent too. 1e3 is refused despite being whole, and null does not count as leaving
  // reportedAtMs out. Arrays of 4 or 7 elements fall outside the accepted 5 or 6.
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

}  // namespace
}  // namespace cv::records
