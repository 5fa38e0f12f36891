/*
 * Checks the JSON written for AI usage, system load and updater states, and the reading of two
 * settings that also arrive as command arguments. Written cases build a record by position and
 * compare its full text, so the order of the fields matters both in the initializers and in the
 * output. Read cases mostly use Source::Argument, whose errors have no position, and RingChoice is
 * also read as a stored setting. RingChoice and Shown differ in how they treat missing fields, and
 * the two read tests hold that difference in place.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cv/records/monitors_updater.hpp"
#include "golden.hpp"

namespace cv::records {
namespace {

using json::to_json;
using testing::expect_reads;
using testing::expect_refused;
using testing::expect_written;
using testing::Source;

// JSON has no infinity or NaN, so both are expected to come out as null.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Its parameter gives the bare brace lists in the cases below a type to build, so each can name
// just the state it holds.
std::string status(UpdateStatus s) { return to_json(s); }

TEST(MonitorRecords, WrittenForms) {
  // The three windows cover a percent with a reset time, a NaN percent with a detail text, and a
  // window with neither. NaN and an empty optional both end up as null, so a reader of the JSON
  // can't tell them apart.
  const ProviderUsage claude{"claude",
                             "Claude",
                             "max",
                             {{"five_hour", "5-hour", 50.0, 1700000000000, {}},
                              {"extra", "extra", std::nan(""), {}, "$3.10 / $20.00"},
                              {"quota_hit", "quota reached", {}, {}, {}}},
                             "live",
                             1699999999000,
                             {}};
  // The opposite of the record above: no plan, no windows and no time, but an error. Its windows
  // are still written as [], not null.
  const ProviderUsage codex{"codex", "Codex", {}, {}, "local", {}, "no_data"};
  const RingChoice five_hour{"claude", "five_hour"};
  // Whole doubles keep their fraction, so 50.0 is written as 50.0 and not 50. The last member of
  // AiUsageView has three outcomes, null, true and false, and each appears once. The memory sizes
  // are above the 32-bit range and must keep all their digits. The NaN load is cut to 18
  // characters, exactly the length of {"cpuPercent":null, so that case checks the first field
  // alone.
  expect_written({
      {"before the first refresh", to_json(AiUsageView{{}, {}, {}, {}, {}, false, {}}),
       R"({"providers":[],"updatedAt":null,"headline":null,"ringShows":null,"ring":null,"trayEnabled":false,"claudeKeychain":null})"},
      {"after a refresh", to_json(AiUsageView{{claude, codex}, 1700000000500, 50.0, five_hour, five_hour, true, false}),
       R"({"providers":[{"provider":"claude","name":"Claude","plan":"max","windows":[)"
       R"({"id":"five_hour","label":"5-hour","usedPercent":50.0,"resetsAt":1700000000000,"detail":null},)"
       R"({"id":"extra","label":"extra","usedPercent":null,"resetsAt":null,"detail":"$3.10 / $20.00"},)"
       R"({"id":"quota_hit","label":"quota reached","usedPercent":null,"resetsAt":null,"detail":null}],)"
       R"("source":"live","asOf":1699999999000,"error":null},)"
       R"({"provider":"codex","name":"Codex","plan":null,"windows":[],"source":"local","asOf":null,"error":"no_data"}],)"
       R"("updatedAt":1700000000500,"headline":50.0,"ringShows":{"provider":"claude","window":"five_hour"},)"
       R"("ring":{"provider":"claude","window":"five_hour"},"trayEnabled":true,"claudeKeychain":false})"},
      {"infinite headline", to_json(AiUsageView{{}, 1, kInf, {}, {}, false, true}),
       R"({"providers":[],"updatedAt":1,"headline":null,"ringShows":null,"ring":null,"trayEnabled":false,"claudeKeychain":true})"},
      {"system tab", to_json(SysmonView{{12.5, 16, 8589934592, 17179869184, 1, 2, "C:\\"}, {true, false, true}}),
       R"({"load":{"cpuPercent":12.5,"cpuCores":16,"ramUsed":8589934592,"ramTotal":17179869184,"diskUsed":1,)"
       R"("diskTotal":2,"diskMount":"C:\\"},"tray":{"cpu":true,"ram":false,"disk":true}})"},
      {"idle load without mount", to_json(SysmonLoad{0.0, 1, 0, 0, 0, 0, {}}),
       R"({"cpuPercent":0.0,"cpuCores":1,"ramUsed":0,"ramTotal":0,"diskUsed":0,"diskTotal":0,"diskMount":null})"},
      {"not a number load", to_json(SysmonLoad{std::nan(""), 1, 0, 0, 0, 0, {}}).substr(0, 18), R"({"cpuPercent":null)"},
  });
}

TEST(UpdaterRecords, WrittenForms) {
  using S = UpdateStatus;
  // The state key comes first, followed by the fields of that state. Translated notes are sorted
  // by the bytes of their keys, not by insertion: zh, es, Zz, ar come out as Zz, ar, es, zh, since
  // capital letters sort before small ones. The total 18446744073709551615 is the largest unsigned
  // 64-bit value and would lose digits if it passed through a double; checkedAt is signed, as the
  // -1 shows.
  expect_written({
      {"idle", status({S::Idle{}}), R"({"state":"idle"})"},
      {"checking", status({S::Checking{}}), R"({"state":"checking"})"},
      {"up to date", status({S::UpToDate{42}}), R"({"state":"upToDate","checkedAt":42})"},
      {"available, plain notes", status({S::Available{"0.2.0", "fixes", {}, {}}}),
       R"({"state":"available","version":"0.2.0","notes":"fixes","notesVi":null,"notesI18n":{}})"},
      {"available, translated notes",
       status({S::Available{"0.2.0", {}, "sửa lỗi", {{"zh", "修复"}, {"es", "arreglos"}, {"Zz", "z"}, {"ar", "إصلاحات"}}}}),
       R"({"state":"available","version":"0.2.0","notes":null,"notesVi":"sửa lỗi",)"
       R"("notesI18n":{"Zz":"z","ar":"إصلاحات","es":"arreglos","zh":"修复"}})"},
      {"downloading, size unknown", status({S::Downloading{"0.2.0", 0, {}}}),
       R"({"state":"downloading","version":"0.2.0","downloaded":0,"total":null})"},
      {"downloading", status({S::Downloading{"0.2.0", 1048576, 18446744073709551615u}}),
       R"({"state":"downloading","version":"0.2.0","downloaded":1048576,"total":18446744073709551615})"},
      {"installing", status({S::Installing{"0.2.0"}}), R"({"state":"installing","version":"0.2.0"})"},
      {"error without release", status({S::Error{"network \"down\"", {}}}),
       R"({"state":"error","message":"network \"down\"","version":null})"},
      {"error", status({S::Error{"bad signature", "0.2.0"}}), R"({"state":"error","message":"bad signature","version":"0.2.0"})"},
      {"info", to_json(UpdateInfo{"0.1.0", true, {S::UpToDate{-1}}}),
       R"({"currentVersion":"0.1.0","autoCheck":true,"status":{"state":"upToDate","checkedAt":-1}})"},
  });
}

TEST(RingChoiceRead, ArgumentAndSetting) {
  // An absent or null choice is the automatic one.
  using Choice = std::optional<RingChoice>;
  const RingChoice weekly{"codex", "weekly"};
  // The helper asserts on the result, not on the optional inside it, so null counts as a
  // successful read that yields an empty choice.
  expect_reads<Choice>(Source::Argument, {
      {R"({"provider":"codex","window":"weekly","extra":{"a":[1]}})", weekly},
      {R"({"window":"weekly","provider":"codex"})", weekly},
      {R"(["codex","weekly"])", weekly},
      {"null", std::nullopt},
  });
  // Both fields are required in either form, and for {} the first one, provider, is the one
  // reported. A wrong type is an error too and doesn't fall back to the automatic choice.
  expect_refused<Choice>(Source::Argument, {
      {R"({"provider":"codex"})", "missing field `window`"},
      {R"({"window":"weekly"})", "missing field `provider`"},
      {"{}", "missing field `provider`"},
      {R"({"provider":1,"window":"weekly"})", "invalid type: integer `1`, expected a string"},
      {R"(["codex"])", "invalid length 1, expected struct RingChoice with 2 elements"},
      {R"(["codex","weekly","x"])", "invalid length 3, expected struct RingChoice with 2 elements"},
      {"\"auto\"", "invalid type: string \"auto\", expected struct RingChoice"},
      {"true", "invalid type: boolean `true`, expected struct RingChoice"},
  });
  expect_reads<Choice>(Source::Setting, {{"null", std::nullopt}, {R"( {"provider":"claude","window":"weekly"} )", RingChoice{"claude", "weekly"}}});
  // The same mistake as an argument gives the same message without a position; here column 20 is
  // the closing brace.
  expect_refused<Choice>(Source::Setting, {{R"({"provider":"codex"})", "missing field `window` at line 1 column 20"}});
}

TEST(ShownRead, MissingBarsAreOff) {
  // The expected values are in the order cpu, ram, disk. An array may stop early and the rest stay
  // false, so [true] turns on cpu alone.
  expect_reads<Shown>(Source::Argument, {
      {"{}", {false, false, false}},
      {R"({"ram":true})", {false, true, false}},
      {R"({"disk":true,"cpu":true,"gpu":true})", {true, false, true}},
      {"[]", {false, false, false}},
      {"[true]", {true, false, false}},
      {"[false,true,true]", {false, true, true}},
  });
  // Missing and null are not the same: leaving cpu out means off, but cpu set to null is refused.
  // So is null for the whole record, unlike the optional RingChoice above.
  expect_refused<Shown>(Source::Argument, {
      {"[true,true,true,true]", "invalid length 4, expected struct Shown with 3 elements"},
      {R"({"cpu":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"cpu":null})", "invalid type: null, expected a boolean"},
      {"null", "invalid type: null, expected struct Shown"},
  });
}

}  // namespace
}  // namespace cv::records
