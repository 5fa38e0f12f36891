/*
 * Checks the percentages, the text of a single metric and the joined tray text, with fixed English
 * labels. The cases are tables whose names are printed on failure. Loads are written by position:
 * processor percent, cores, memory used and total, disk used and total, mount point.
 */
#include "cv/sysmon/metrics.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace cv::sysmon {
namespace {

const SysmonLabels kEnglish = {"CPU", "RAM", "Disk"};

// Both totals are zero, so memory and disk have no data in such a load.
records::SysmonLoad cpu_at(double percent) { return {percent, 8, 0, 0, 0, 0, {}}; }

// The padding depends on the rounded number, which is why 7.4 gets a figure space and 9.5 does
// not. A value of 0 is printed as a number; the dash is kept for a missing total.
TEST(FormatMetric, RoundedHalvesAwayFromZeroAndPaddedSingleDigits) {
  struct Case {
    std::string name;
    records::SysmonLoad load;
    SysMetric metric;
    std::string text;
  };
  const Case cases[] = {
      {"7.4 has a figure space", cpu_at(7.4), SysMetric::Cpu, "CPU \u20077%"},
      {"9.5 rounds to 10", cpu_at(9.5), SysMetric::Cpu, "CPU 10%"},
      {"0 still has a value", cpu_at(0), SysMetric::Cpu, "CPU \u20070%"},
      {"100", cpu_at(100), SysMetric::Cpu, "CPU 100%"},
      {"a NaN reads 0", cpu_at(std::nan("")), SysMetric::Cpu, "CPU \u20070%"},
      {"memory without a total is the dash", cpu_at(5), SysMetric::Ram, "RAM \u2013"},
      {"a disk that was not found is the dash", cpu_at(5), SysMetric::Disk, "Disk \u2013"},
      {"memory in use", {0, 1, 54, 100, 0, 0, {}}, SysMetric::Ram, "RAM 54%"},
      {"more used than there is is 100", {0, 1, 0, 0, 300, 200, "/"}, SysMetric::Disk, "Disk 100%"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_metric(kEnglish, c.load, c.metric), c.text) << c.name;
}

TEST(MetricAvailable, NoTotalIsNoData) {
  // An idle processor is a value of 0, whereas a zero total yields no value.
  EXPECT_EQ(metric_available(cpu_at(0), SysMetric::Cpu), 0.0);
  EXPECT_EQ(metric_available(cpu_at(0), SysMetric::Ram), std::nullopt);
  // 1 of 4 and 3 of 4 are exact in binary, so the doubles can be compared for equality.
  EXPECT_EQ(metric_available({0, 1, 1, 4, 3, 4, "/"}, SysMetric::Ram), 25.0);
  EXPECT_EQ(metric_available({0, 1, 1, 4, 3, 4, "/"}, SysMetric::Disk), 75.0);
}

TEST(SysmonTrayText, TheShownMetricsJoinedByTwoSpaces) {
  // The disk has no total: when its flag is set it still takes its place, as a dash. Hidden
  // metrics leave no stray separator behind.
  const records::SysmonLoad load{12, 8, 54, 100, 0, 0, {}};
  struct Case {
    std::string name;
    records::Shown flags;
    std::string text;
  };
  const Case cases[] = {
      {"all three, the disk not found", {true, true, true}, "CPU 12%  RAM 54%  Disk \u2013"},
      {"processor and disk", {true, false, true}, "CPU 12%  Disk \u2013"},
      {"memory alone", {false, true, false}, "RAM 54%"},
      {"none", {false, false, false}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(sysmon_tray_text(load, c.flags, kEnglish), c.text) << c.name;
}

}  // namespace
}  // namespace cv::sysmon
