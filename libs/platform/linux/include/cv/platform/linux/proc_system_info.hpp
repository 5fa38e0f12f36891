// The system information of Linux: /proc/stat, /proc/meminfo and the mounts
// of /proc/self/mounts below a root folder ("/" in the program, a folder of
// fixture files in tests), and the space of one disk by statvfs(2).
#pragma once

#include <filesystem>
#include <optional>

#include "cv/platform/linux/proc_text.hpp"
#include "cv/platform/system_info.hpp"

namespace cv::platform::linux_desktop {

class ProcSystemInfo final : public SystemInfo {
 public:
  explicit ProcSystemInfo(std::filesystem::path root = "/") : root_(std::move(root)) {}

  float refresh_cpu_usage() override;
  std::size_t cpu_count() override { return cpus_; }
  MemoryFigures refresh_memory() override;
  // Every mount but the kernel's pseudo file systems, each mount point once,
  // with its space left 0: asking every mount for it could hang on a network
  // file system that went away, and only the system drive's is ever used.
  std::vector<Disk> list_disks() override;
  DiskSpace refresh_disk(const Disk& disk) override;
  // Linux has no drive letters: the system drive is the file system at "/".
  std::string system_drive_target() override { return "/"; }

 private:
  std::filesystem::path below_root(std::string_view absolute) const;

  std::filesystem::path root_;
  std::optional<CpuTimes> last_;
  std::size_t cpus_ = 0;
};

}  // namespace cv::platform::linux_desktop
