// What the machine says of its load: processor usage, memory and the space of
// its disks. The system monitor's sampler is its one user and calls it from
// one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cv/env.hpp"

namespace cv::platform {

struct MemoryFigures {
  std::uint64_t total = 0;      // bytes of physical memory
  std::uint64_t available = 0;  // bytes a program could still have without swapping
  friend bool operator==(const MemoryFigures&, const MemoryFigures&) = default;
};

struct DiskSpace {
  std::uint64_t total = 0;
  std::uint64_t available = 0;  // to a user without privileges
  friend bool operator==(const DiskSpace&, const DiskSpace&) = default;
};

struct Disk {
  std::string mount_point;  // as the system spells it; not necessarily UTF-8
  DiskSpace space;
  friend bool operator==(const Disk&, const Disk&) = default;
};

class SystemInfo {
 public:
  virtual ~SystemInfo() = default;
  // Processor usage over all processors since the previous refresh, in percent;
  // the first refresh only primes the counters and answers 0. Figures that
  // cannot be read give 0.
  virtual float refresh_cpu_usage() = 0;
  // The logical processors the last processor refresh listed.
  virtual std::size_t cpu_count() = 0;
  virtual MemoryFigures refresh_memory() = 0;
  // Every disk in the system's order, with its space where the platform reads
  // it cheaply (0 otherwise: refresh_disk reads it).
  virtual std::vector<Disk> list_disks() = 0;
  // The space of one disk of the list now; zeros when it cannot be read.
  virtual DiskSpace refresh_disk(const Disk& disk) = 0;
  // The mount point of the disk the system runs from, as this platform spells
  // it (compared with the disks' mount points after lower-casing both).
  virtual std::string system_drive_target() = 0;
};

// A machine that reports nothing: zeros, no processor, no disk.
class NoSystemInfo final : public SystemInfo {
 public:
  float refresh_cpu_usage() override { return 0; }
  std::size_t cpu_count() override { return 0; }
  MemoryFigures refresh_memory() override { return {}; }
  std::vector<Disk> list_disks() override { return {}; }
  DiskSpace refresh_disk(const Disk&) override { return {}; }
  std::string system_drive_target() override { return "/"; }
};

// Windows names its system drive in the variable SystemDrive ("C:" when it is
// unset or not UTF-8), followed by one backslash.
std::string windows_system_drive_target(const EnvLookup& env);

}  // namespace cv::platform
