// A machine whose figures the test sets, which counts the calls made of it and
// follows the Windows rule for its system drive, so that rule is tested here.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

#include "cv/platform/system_info.hpp"

namespace cv::platform::fake {

class FakeSystemInfo final : public SystemInfo {
 public:
  explicit FakeSystemInfo(EnvLookup env = [](std::string_view) { return std::optional<std::string>{}; })
      : env_(std::move(env)) {}

  // What the next calls answer.
  void set_cpu(float usage, std::size_t count);
  void set_memory(MemoryFigures memory);
  void set_disks(std::vector<Disk> disks);
  // Runs inside every processor refresh, no lock of the fake held.
  void during_cpu_refresh(std::function<void()> hook);

  int cpu_refreshes() const { return cpu_refreshes_.load(); }
  // The most processor refreshes that ran at the same time.
  int most_at_once() const { return most_at_once_.load(); }
  int disk_refreshes() const { return disk_refreshes_.load(); }
  int disk_listings() const { return disk_listings_.load(); }

  float refresh_cpu_usage() override;
  std::size_t cpu_count() override;
  MemoryFigures refresh_memory() override;
  std::vector<Disk> list_disks() override;
  DiskSpace refresh_disk(const Disk& disk) override;
  std::string system_drive_target() override { return windows_system_drive_target(env_); }

 private:
  EnvLookup env_;
  mutable std::mutex mutex_;
  float usage_ = 0;
  std::size_t count_ = 0;
  MemoryFigures memory_;
  std::vector<Disk> disks_;
  std::function<void()> hook_;
  std::atomic<int> cpu_refreshes_{0}, running_{0}, most_at_once_{0}, disk_refreshes_{0}, disk_listings_{0};
};

}  // namespace cv::platform::fake
