// The three metrics of a sample as percentages and as the one-line tray text
// ("CPU 12%  RAM 54%  Disk –").
#pragma once

#include <array>
#include <optional>
#include <string>

#include "cv/records/sysmon.hpp"

namespace cv::sysmon {

// In the order every list, label table and menu row follows.
enum class SysMetric { Cpu = 0, Ram = 1, Disk = 2 };
inline constexpr std::array<SysMetric, 3> kSysMetrics = {SysMetric::Cpu, SysMetric::Ram, SysMetric::Disk};

// The translated labels in SysMetric order.
using SysmonLabels = std::array<std::string, 3>;

bool is_shown(const records::Shown& flags, SysMetric metric);

// The metric's percentage, capped at 100; none for memory or disk without a total.
std::optional<double> metric_available(const records::SysmonLoad& load, SysMetric metric);

// "CPU 7%" with a figure space before a single digit ("CPU \u20077%"), halves
// rounded away from zero; "RAM –" without data.
std::string format_metric(const SysmonLabels& labels, const records::SysmonLoad& load, SysMetric metric);

// The texts of the metrics whose flag is set, joined by two spaces.
std::string sysmon_tray_text(const records::SysmonLoad& load, const records::Shown& flags, const SysmonLabels& labels);

}  // namespace cv::sysmon
