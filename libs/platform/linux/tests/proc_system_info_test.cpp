/*
 * Checks machine figures taken from a proc tree. The fixture writes small files below a temporary
 * root and hands that root to ProcSystemInfo, so the expected numbers can be worked out by hand;
 * the last test reads the real machine and can check ranges alone. CPU usage is a difference
 * between two readings, so the object carries the last one that parsed from call to call, and the
 * order of the calls matters.
 */
#include "cv/platform/linux/proc_system_info.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "cv/testing/temp_dir.hpp"

namespace cv::platform::linux_desktop {
namespace {

class FixtureProc : public ::testing::Test {
 protected:
  FixtureProc() { std::filesystem::create_directories(root / "proc/self"); }
  void write(const std::string& name, const std::string& text) { std::ofstream(root / name) << text; }

  cv::testing::TempDir root;
};

TEST_F(FixtureProc, TwoReadingsOfProcStatGiveTheUsageBetweenThem) {
  write("proc/stat", "cpu 100 0 100 800 0 0 0 0\ncpu0 1\ncpu1 1\ncpu2 1\n");
  ProcSystemInfo machine(root.path());
  EXPECT_EQ(machine.refresh_cpu_usage(), 0.0f) << "the first reading primes";
  EXPECT_EQ(machine.cpu_count(), 3u);
  write("proc/stat", "cpu 200 0 200 1400 200 0 0 0\ncpu0 1\ncpu1 1\n");
  // The total goes from 1000 to 2000, and idle plus I/O wait from 800 to 1400 + 200 = 1600; 1000
  // ticks less 800 idle ones leave 200 busy, which is 20 percent.
  EXPECT_FLOAT_EQ(machine.refresh_cpu_usage(), 20.0f);  // 200 busy of 1000 ticks
  EXPECT_EQ(machine.cpu_count(), 2u);
  write("proc/stat", "cpu 300 0 x 1400 200 0 0 0\ncpu0 1\n");
  EXPECT_EQ(machine.refresh_cpu_usage(), 0.0f) << "a malformed line";
  write("proc/stat", "cpu 300 0 300 1400 200 0 0 0\n");
  // Measured from 2000 total and 1600 idle to 2200 and still 1600, so the 200 new ticks were all
  // busy.
  EXPECT_FLOAT_EQ(machine.refresh_cpu_usage(), 100.0f) << "counted from the last reading that parsed";
  std::filesystem::remove(root / "proc/stat");
  EXPECT_EQ(machine.refresh_cpu_usage(), 0.0f) << "no file";
  EXPECT_EQ(machine.cpu_count(), 0u);
}

TEST_F(FixtureProc, MemoryAndTheMountsBelowTheRoot) {
  write("proc/meminfo", "MemTotal: 2048 kB\nMemAvailable: 1024 kB\n");
  write("proc/self/mounts",
        "/dev/vda / ext4 rw 0 0\nproc /proc proc rw 0 0\nsysfs /sys sysfs rw 0 0\n/dev/vda / ext4 rw 0 0\n"
        "tmpfs /run tmpfs rw 0 0\n");
  ProcSystemInfo machine(root.path());
  EXPECT_EQ(machine.refresh_memory(), (MemoryFigures{2048 * 1024, 1024 * 1024}));
  const auto disks = machine.list_disks();
  // Five lines leave two disks: proc and sysfs are pseudo file systems, and the second line for
  // the root repeats a mount point.
  ASSERT_EQ(disks.size(), 2u);
  EXPECT_EQ(disks[0].mount_point, "/");
  EXPECT_EQ(disks[1].mount_point, "/run");
  // "/" is the fixture folder itself, on whatever holds the temporary folder.
  const DiskSpace space = machine.refresh_disk(disks[0]);
  EXPECT_GT(space.total, 0u);
  EXPECT_LE(space.available, space.total);
  EXPECT_EQ(machine.refresh_disk(disks[1]), DiskSpace{}) << "no such folder below the root";
  EXPECT_EQ(machine.system_drive_target(), "/");
}

TEST_F(FixtureProc, MissingFilesGiveZeros) {
  ProcSystemInfo machine(root.path());
  EXPECT_EQ(machine.refresh_memory(), MemoryFigures{});
  EXPECT_TRUE(machine.list_disks().empty());
}

TEST(ThisMachine, FiguresInRangeAndTheRootMount) {
  ProcSystemInfo machine;
  (void)machine.refresh_cpu_usage();
  // The two readings may fall within the same tick, which gives 0, so nothing narrower than the
  // range can be expected.
  const float usage = machine.refresh_cpu_usage();
  EXPECT_GE(usage, 0.0f);
  EXPECT_LE(usage, 100.0f);
  EXPECT_GE(machine.cpu_count(), 1u);
  const MemoryFigures memory = machine.refresh_memory();
  EXPECT_GT(memory.total, 0u);
  EXPECT_LE(memory.available, memory.total);
  const auto disks = machine.list_disks();
  auto root = std::ranges::find(disks, std::string("/"), &Disk::mount_point);
  ASSERT_NE(root, disks.end());
  EXPECT_GT(machine.refresh_disk(*root).total, 0u);
}

}  // namespace
}  // namespace cv::platform::linux_desktop
