/*
 * Turns a load sample into percentages and those into the tray text. The tray text goes through
 * the metrics in their fixed order, skips the hidden ones and formats the rest from
 * metric_available. A missing total travels up as nullopt and becomes the dash.
 */
#include "cv/sysmon/metrics.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace cv::sysmon {

namespace {

std::optional<double> share(std::uint64_t used, std::uint64_t total) {
  if (total == 0) return std::nullopt;
  // Dividing as doubles avoids the overflow that multiplying the integers by 100 first could
  // cause; 300 of 200 gives 150, capped to 100.
  return std::min(static_cast<double>(used) / static_cast<double>(total) * 100.0, 100.0);
}

std::uint32_t saturate_u32(double value) {
  if (!(value > 0)) return 0;  // NaN too
  // Converting a double outside the target's range is undefined behaviour, so both ends are cut
  // off before the cast.
  if (value >= 4294967295.0) return UINT32_MAX;
  return static_cast<std::uint32_t>(value);
}

}  // namespace

bool is_shown(const records::Shown& flags, SysMetric metric) {
  switch (metric) {
    case SysMetric::Cpu: return flags.cpu;
    case SysMetric::Ram: return flags.ram;
    case SysMetric::Disk: return flags.disk;
  }
  return false;
}

std::optional<double> metric_available(const records::SysmonLoad& load, SysMetric metric) {
  switch (metric) {
    case SysMetric::Cpu: return load.cpu_percent;
    case SysMetric::Ram: return share(load.ram_used, load.ram_total);
    case SysMetric::Disk: return share(load.disk_used, load.disk_total);
  }
  return std::nullopt;
}

std::string format_metric(const SysmonLabels& labels, const records::SysmonLoad& load, SysMetric metric) {
  // The enumerator's value is the index, so labels and SysMetric must keep the same order.
  const std::string& label = labels[static_cast<std::size_t>(metric)];
  const std::optional<double> percent = metric_available(load, metric);
  if (!percent) return label + " \u2013";
  // Rounded before the width is judged: 9.5 becomes 10 and gets no figure space.
  const std::uint32_t whole = saturate_u32(std::round(*percent));
  return label + " " + (whole < 10 ? "\u2007" : "") + std::to_string(whole) + "%";
}

std::string sysmon_tray_text(const records::SysmonLoad& load, const records::Shown& flags, const SysmonLabels& labels) {
  std::string text;
  for (const SysMetric metric : kSysMetrics) {
    if (!is_shown(flags, metric)) continue;
    if (!text.empty()) text += "  ";
    text += format_metric(labels, load, metric);
  }
  return text;
}

}  // namespace cv::sysmon
