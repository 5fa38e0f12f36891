// Records of the system monitor: the load and the bars of its tray icon.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cv/json/codec.hpp"

namespace cv::records {

struct SysmonLoad {
  double cpu_percent = 0;
  std::uint64_t cpu_cores = 0;
  std::uint64_t ram_used = 0;
  std::uint64_t ram_total = 0;
  std::uint64_t disk_used = 0;
  std::uint64_t disk_total = 0;
  std::optional<std::string> disk_mount;
};

// The bars the system-monitor tray icon draws; kept in the setting
// "sysmon.tray". A bar left out of the stored value is off.
struct Shown {
  bool cpu = false;
  bool ram = false;
  bool disk = false;
  friend bool operator==(const Shown&, const Shown&) = default;
};

struct SysmonView {
  SysmonLoad load;
  Shown tray;
};

}  // namespace cv::records

CV_JSON_RECORD(cv::records::SysmonLoad, field("cpuPercent", &records::SysmonLoad::cpu_percent),
               field("cpuCores", &records::SysmonLoad::cpu_cores), field("ramUsed", &records::SysmonLoad::ram_used),
               field("ramTotal", &records::SysmonLoad::ram_total), field("diskUsed", &records::SysmonLoad::disk_used),
               field("diskTotal", &records::SysmonLoad::disk_total),
               field("diskMount", &records::SysmonLoad::disk_mount));
CV_JSON_RECORD(cv::records::Shown, defaulted("cpu", &records::Shown::cpu), defaulted("ram", &records::Shown::ram),
               defaulted("disk", &records::Shown::disk));
CV_JSON_RECORD(cv::records::SysmonView, field("load", &records::SysmonView::load),
               field("tray", &records::SysmonView::tray));
