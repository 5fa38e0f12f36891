/*
 * Collects processor, memory and system-disk figures into one load record. The constructor takes a
 * first processor reading, finds the system disk and notes the time; each sample waits out what is
 * left of the interval since that note, refreshes, and notes the time again. The disk list is not
 * read again later, only the chosen disk's space is.
 */
#include "cv/sysmon/sampler.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "cv/utf8.hpp"

namespace cv::sysmon {

std::string normalise_mount(std::string_view mount) {
  const std::string text = utf8::decode_lossy(mount);
  icu::UnicodeString unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale keeps the result independent of the user's language; Turkish rules would turn
  // "I" into a dotless i.
  unicode.toLower(icu::Locale::getRoot());
  std::string lower;
  unicode.toUTF8String(lower);
  return lower;
}

SysmonSampler::SysmonSampler(platform::SystemInfo& system, SamplerPacing pacing)
    : system_(system), pacing_(std::move(pacing)) {
  (void)system_.refresh_cpu_usage();
  disks_ = system_.list_disks();
  const std::string target = normalise_mount(system_.system_drive_target());
  for (std::size_t i = 0; i < disks_.size(); ++i) {
    if (normalise_mount(disks_[i].mount_point) == target) {
      system_disk_ = i;
      break;
    }
  }
  // Noted after the disk listing, so the time the listing took is not credited and the next wait
  // is rather too long than too short.
  last_cpu_refresh_ = pacing_.clock->now();
}

records::SysmonLoad SysmonSampler::sample() {
  const rt::Clock::Instant now = pacing_.clock->now();
  // A clock that reads earlier than the last refresh counts as no time passed, which gives the
  // full wait. After 50 ms the sleep is 150 ms.
  const rt::Clock::Duration elapsed = now > last_cpu_refresh_ ? now - last_cpu_refresh_ : rt::Clock::Duration{};
  if (elapsed < MIN_CPU_REFRESH_INTERVAL) pacing_.sleep(MIN_CPU_REFRESH_INTERVAL - elapsed);
  const float usage = system_.refresh_cpu_usage();
  // Read afresh, because "now" dates from before the sleep.
  last_cpu_refresh_ = pacing_.clock->now();

  records::SysmonLoad load;
  const platform::MemoryFigures memory = system_.refresh_memory();
  load.ram_total = memory.total;
  // More available than the total counts as nothing in use, instead of a difference below zero.
  load.ram_used = memory.available > memory.total ? 0 : memory.total - memory.available;
  if (system_disk_ && *system_disk_ < disks_.size()) {
    platform::Disk& disk = disks_[*system_disk_];
    disk.space = system_.refresh_disk(disk);
    load.disk_total = disk.space.total;
    load.disk_used = disk.space.available > disk.space.total ? 0 : disk.space.total - disk.space.available;
    load.disk_mount = utf8::decode_lossy(disk.mount_point);
  }
  // A NaN passes unclamped; the JSON writer makes it null.
  double percent = static_cast<double>(usage);
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  load.cpu_percent = percent;
  load.cpu_cores = system_.cpu_count();
  return load;
}

}  // namespace cv::sysmon
