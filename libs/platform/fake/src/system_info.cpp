/*
 * Serves CPU, memory and disk figures set beforehand, and counts how often they are asked for and
 * how many CPU refreshes overlap. The figures sit behind a mutex, while the counters are updated
 * outside it.
 */
#include "cv/platform/fake/system_info.hpp"

#include <algorithm>

namespace cv::platform::fake {

void FakeSystemInfo::set_cpu(float usage, std::size_t count) {
  std::lock_guard lock(mutex_);
  usage_ = usage;
  count_ = count;
}

void FakeSystemInfo::set_memory(MemoryFigures memory) {
  std::lock_guard lock(mutex_);
  memory_ = memory;
}

void FakeSystemInfo::set_disks(std::vector<Disk> disks) {
  std::lock_guard lock(mutex_);
  disks_ = std::move(disks);
}

void FakeSystemInfo::during_cpu_refresh(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

float FakeSystemInfo::refresh_cpu_usage() {
  const int now = ++running_;
  int most = most_at_once_.load();
  // Raises the recorded peak without a lock. A failed exchange reloads most, so if another thread
  // has stored 3, a thread with now at 2 stops instead of lowering it.
  while (now > most && !most_at_once_.compare_exchange_weak(most, now)) {
  }
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    // The hook is copied and then run unlocked, so it can call the setters or overlap another
    // refresh without deadlock. The usage is read afterwards and includes what the hook set.
    hook = hook_;
  }
  if (hook) hook();
  ++cpu_refreshes_;
  --running_;
  std::lock_guard lock(mutex_);
  return usage_;
}

std::size_t FakeSystemInfo::cpu_count() {
  std::lock_guard lock(mutex_);
  return count_;
}

MemoryFigures FakeSystemInfo::refresh_memory() {
  std::lock_guard lock(mutex_);
  return memory_;
}

std::vector<Disk> FakeSystemInfo::list_disks() {
  ++disk_listings_;
  std::lock_guard lock(mutex_);
  return disks_;
}

DiskSpace FakeSystemInfo::refresh_disk(const Disk& disk) {
  ++disk_refreshes_;
  std::lock_guard lock(mutex_);
  auto it = std::ranges::find(disks_, disk.mount_point, &Disk::mount_point);
  // An unknown mount point yields a default DiskSpace, though the request is still counted.
  return it == disks_.end() ? DiskSpace{} : it->space;
}

}  // namespace cv::platform::fake
