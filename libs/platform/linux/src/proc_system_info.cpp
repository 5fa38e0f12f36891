/*
 * Answers questions about CPU, memory and disks from the proc files and statvfs, with each path
 * placed below a configurable root. The text is read whole and handed to the parsers of proc_text;
 * an unreadable file becomes an empty text, and so zero figures or an empty list. CPU usage needs
 * two samples, so the last one is kept between calls.
 */
#include "cv/platform/linux/proc_system_info.hpp"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace cv::platform::linux_desktop {

namespace {

// The kernel's files say their size is 0: read to the end, within a bound no
// real table comes near.
constexpr std::size_t kMostBytes = 4 << 20;

std::string read_text(const std::filesystem::path& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return text;
  char buffer[8192];
  while (text.size() < kMostBytes) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

// A product that does not fit in 64 bits becomes 0 instead of a wrapped, plausible-looking size.
std::uint64_t times_or_zero(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product = 0;
  return __builtin_mul_overflow(a, b, &product) ? 0 : product;
}

}  // namespace

std::filesystem::path ProcSystemInfo::below_root(std::string_view absolute) const {
  if (root_ == "/") return std::filesystem::path(absolute);
  // Joined as text, because the path operator `/` would drop the root in front of an absolute
  // path.
  return std::filesystem::path(root_.native() + std::string(absolute));
}

float ProcSystemInfo::refresh_cpu_usage() {
  const ProcStat stat = parse_proc_stat(read_text(below_root("/proc/stat")));
  cpus_ = stat.cpus;
  if (!stat.all) return 0;
  // The first sample has nothing to be compared with and gives 0; a failed parse above leaves the
  // earlier sample in place.
  const float usage = last_ ? cpu_usage_between(*last_, *stat.all) : 0.0f;
  last_ = stat.all;
  return usage;
}

MemoryFigures ProcSystemInfo::refresh_memory() { return parse_meminfo(read_text(below_root("/proc/meminfo"))); }

std::vector<Disk> ProcSystemInfo::list_disks() {
  std::vector<Disk> disks;
  for (auto& mount : parse_mounts(read_text(below_root("/proc/self/mounts")))) {
    if (is_pseudo_filesystem(mount.type)) continue;
    // Of several mounts on one mount point, the first listed is kept.
    if (std::ranges::find(disks, mount.mount_point, &Disk::mount_point) != disks.end()) continue;
    disks.push_back(Disk{std::move(mount.mount_point), {}});
  }
  return disks;
}

DiskSpace ProcSystemInfo::refresh_disk(const Disk& disk) {
  struct statvfs figures {};
  if (::statvfs(below_root(disk.mount_point).c_str(), &figures) != 0) return {};
  return {times_or_zero(figures.f_blocks, figures.f_frsize), times_or_zero(figures.f_bavail, figures.f_frsize)};
}

}  // namespace cv::platform::linux_desktop
