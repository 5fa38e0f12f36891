/*
 * Checks the JSON written for the system load view and the reading of the switches that choose
 * which bars are shown. Writing keeps every key, with null for what has no value; reading is
 * lenient about missing switches but strict about their type.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "cv/records/sysmon.hpp"
#include "golden.hpp"

namespace cv::records {
namespace {

using json::to_json;
using testing::expect_reads;
using testing::expect_refused;
using testing::expect_written;
using testing::Source;

TEST(SysmonRecords, WrittenForms) {
  // A load of 0.0 keeps its fraction, and an empty mount is null. NaN has no JSON form and becomes
  // null; the cut at 18 characters ends right after that null.
  expect_written({
      {"system tab", to_json(SysmonView{{12.5, 16, 8589934592, 17179869184, 1, 2, "C:\\"}, {true, false, true}}),
       R"({"load":{"cpuPercent":12.5,"cpuCores":16,"ramUsed":8589934592,"ramTotal":17179869184,"diskUsed":1,)"
       R"("diskTotal":2,"diskMount":"C:\\"},"tray":{"cpu":true,"ram":false,"disk":true}})"},
      {"idle load without mount", to_json(SysmonLoad{0.0, 1, 0, 0, 0, 0, {}}),
       R"({"cpuPercent":0.0,"cpuCores":1,"ramUsed":0,"ramTotal":0,"diskUsed":0,"diskTotal":0,"diskMount":null})"},
      {"not a number load", to_json(SysmonLoad{std::nan(""), 1, 0, 0, 0, 0, {}}).substr(0, 18),
       R"({"cpuPercent":null)"},
  });
}

TEST(ShownRead, MissingBarsAreOff) {
  // Values are in the order cpu, ram, disk, so [true] sets cpu and leaves the others off. The
  // unknown gpu key is ignored.
  expect_reads<Shown>(Source::Argument, {
                                            {"{}", {false, false, false}},
                                            {R"({"ram":true})", {false, true, false}},
                                            {R"({"disk":true,"cpu":true,"gpu":true})", {true, false, true}},
                                            {"[]", {false, false, false}},
                                            {"[true]", {true, false, false}},
                                            {"[false,true,true]", {false, true, true}},
                                        });
  // A fourth element is refused, not dropped, and 1 doesn't count as true.
  expect_refused<Shown>(Source::Argument,
                        {
                            {"[true,true,true,true]", "invalid length 4, expected struct Shown with 3 elements"},
                            {R"({"cpu":1})", "invalid type: integer `1`, expected a boolean"},
                            {R"({"cpu":null})", "invalid type: null, expected a boolean"},
                            {"null", "invalid type: null, expected struct Shown"},
                        });
}

}  // namespace
}  // namespace cv::records
