// Feeds arbitrary text to the readers of /proc/stat, /proc/meminfo and the
// mount table. Figures may be absent, never out of range: a usage between any
// two readings is a percentage and every mount point is absolute.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cv/platform/linux/proc_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace cv::platform::linux_desktop;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ProcStat whole = parse_proc_stat(text);
  const ProcStat first = parse_proc_stat(text.substr(0, size / 2));
  if (whole.all && first.all) {
    for (const float usage : {cpu_usage_between(*first.all, *whole.all), cpu_usage_between(*whole.all, *first.all)})
      if (!(usage >= 0.0f && usage <= 100.0f)) std::abort();
  }
  if (whole.all && whole.all->idle > whole.all->total) std::abort();
  (void)parse_meminfo(text);
  for (const auto& mount : parse_mounts(text))
    if (!mount.mount_point.starts_with('/') || mount.type.empty()) std::abort();
  return 0;
}
