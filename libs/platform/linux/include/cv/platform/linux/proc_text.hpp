// Readers of the kernel's text files behind the system information: the
// processor times of /proc/stat, the memory figures of /proc/meminfo and the
// mount table of /proc/self/mounts. Any text gives an answer: what cannot be
// read counts as absent or 0, never as a misread figure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cv/platform/system_info.hpp"

namespace cv::platform::linux_desktop {

// Clock ticks spent since boot over all processors: every state, and the idle
// ones (idle and waiting for input or output).
struct CpuTimes {
  std::uint64_t total = 0;
  std::uint64_t idle = 0;
  friend bool operator==(const CpuTimes&, const CpuTimes&) = default;
};

struct ProcStat {
  std::optional<CpuTimes> all;  // the "cpu" line; none when it is missing or malformed
  std::size_t cpus = 0;         // the "cpuN" lines
};

ProcStat parse_proc_stat(std::string_view text);

// The busy share of the ticks between two readings, in percent; 0 when no tick
// passed or a counter went backwards.
float cpu_usage_between(const CpuTimes& before, const CpuTimes& after);

// MemTotal and MemAvailable in bytes; a line that is missing or malformed gives 0.
MemoryFigures parse_meminfo(std::string_view text);

struct MountEntry {
  std::string device;
  std::string mount_point;  // the kernel's octal escapes decoded; always absolute
  std::string type;
  friend bool operator==(const MountEntry&, const MountEntry&) = default;
};

// The mounts in the table's order; lines with fewer than three fields or a
// mount point that is not absolute are skipped.
std::vector<MountEntry> parse_mounts(std::string_view text);

// File systems of the kernel's own (proc, sysfs, cgroup, ...) that hold no user data.
bool is_pseudo_filesystem(std::string_view type);

}  // namespace cv::platform::linux_desktop
