// The sampler: one processor, memory and system-drive reading at a time
// through the platform's system information, at least 200 ms after the
// previous processor refresh, so the usage covers a span the kernel counted.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cv/platform/system_info.hpp"
#include "cv/records/sysmon.hpp"
#include "cv/rt/clock.hpp"

namespace cv::sysmon {

inline constexpr std::chrono::milliseconds MIN_CPU_REFRESH_INTERVAL{200};

// The clock the wait is measured by and how it sleeps; tests hand a manual
// clock and a sleep that moves it.
struct SamplerPacing {
  std::shared_ptr<const rt::Clock> clock = std::make_shared<rt::SteadyClock>();
  std::function<void(rt::Clock::Duration)> sleep = [](rt::Clock::Duration d) { std::this_thread::sleep_for(d); };
};

// A mount point as compared with the system drive: decoded lossily (U+FFFD for
// each bad sequence) and lower-cased with the full Unicode mapping.
std::string normalise_mount(std::string_view mount);

// Not safe for two threads at once: its owner serialises the samples.
class SysmonSampler {
 public:
  // Primes the processor counters, lists the disks once and picks the one whose
  // mount point is the system drive's.
  SysmonSampler(platform::SystemInfo& system, SamplerPacing pacing = {});

  // May sleep up to MIN_CPU_REFRESH_INTERVAL.
  records::SysmonLoad sample();

  std::optional<std::size_t> system_disk() const { return system_disk_; }

 private:
  platform::SystemInfo& system_;
  SamplerPacing pacing_;
  std::vector<platform::Disk> disks_;
  std::optional<std::size_t> system_disk_;
  rt::Clock::Instant last_cpu_refresh_;
};

inline records::SysmonLoad sample_sysmon(SysmonSampler& sampler) { return sampler.sample(); }

}  // namespace cv::sysmon
