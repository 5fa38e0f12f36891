/*
 * Pins down the functions that turn the text of proc files into figures, each with a table of
 * named inputs and exact results. They take text and give back values without touching a file, so
 * odd kernels and broken lines can be tried directly. The totals that parse_proc_stat finds are
 * the kind of value that cpu_usage_between compares. A broken line costs its own figure and leaves
 * the others standing.
 */
#include "cv/platform/linux/proc_text.hpp"

#include <gtest/gtest.h>

namespace cv::platform::linux_desktop {
namespace {

TEST(ProcStat, TheCpuLineAndTheProcessorCount) {
  struct Case {
    std::string name;
    std::string text;
    // Holds the total and the idle ticks, or nothing when the line is missing or broken. The
    // processor count does not depend on it: a word among the numbers still leaves one processor
    // counted.
    std::optional<CpuTimes> all;
    std::size_t cpus;
  };
  // In the first table the total is 100 + 20 + 30 + 400 + 50 + 6 + 7 + 8 = 621 and the idle part
  // 400 + 50 = 450. The last two columns are guest time, which the kernel has already counted in
  // the first two.
  const Case cases[] = {
      {"a kernel's table",
       "cpu  100 20 30 400 50 6 7 8 9 10\ncpu0 50 10 15 200 25 3 3 4 0 0\ncpu1 50 10 15 200 25 3 4 4 9 10\n"
       "intr 12345 0 0\nctxt 99\n",
       CpuTimes{621, 450}, 2},
      {"an old kernel's four columns", "cpu 10 0 10 80\ncpu0 10 0 10 80\n", CpuTimes{100, 80}, 1},
      {"three columns", "cpu 10 0 10\n", std::nullopt, 0},
      {"five columns", "cpu 10 0 10 80 0\n", CpuTimes{100, 80}, 0},
      {"guest columns are not counted twice", "cpu 1 1 1 1 1 1 1 1 500 500\n", CpuTimes{8, 2}, 0},
      {"no trailing newline", "cpu 1 2 3 4 5", CpuTimes{15, 9}, 0},
      {"a word among the numbers", "cpu 1 2 x 4 5\ncpu0 1\n", std::nullopt, 1},
      {"a negative number", "cpu 1 2 -3 4 5\n", std::nullopt, 0},
      {"a sum beyond 64 bits", "cpu 18446744073709551615 1 0 0 0\n", std::nullopt, 0},
      {"a number beyond 64 bits", "cpu 18446744073709551616 0 0 0 0\n", std::nullopt, 0},
      {"no cpu line", "cpu0 1 2 3 4 5\ncpu1 1 2 3 4 5\n", std::nullopt, 2},
      {"the first cpu line counts", "cpu 1 1 1 1 1\ncpu 9 9 9 9 9\n", CpuTimes{5, 2}, 0},
      {"cpu names that are not processors", "cpux 1\ncpu 1 1 1 1 1\ncpu0x 2\n cpu7 3\n", CpuTimes{5, 2}, 1},
      {"tabs and carriage returns", "cpu\t1\t1\t1\t1\t1\r\n", std::nullopt, 0},
      {"empty", "", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    const ProcStat stat = parse_proc_stat(c.text);
    EXPECT_EQ(stat.all, c.all) << c.name;
    EXPECT_EQ(stat.cpus, c.cpus) << c.name;
  }
}

TEST(ProcStat, UsageFromTheIdleAndTotalDeltas) {
  struct Case {
    std::string name;
    CpuTimes before, after;
    float usage;
  };
  // A quarter busy: 400 ticks passed and 300 of them were idle, so 100 of 400 is 25 percent.
  // Counters that run backwards give 0, where an unsigned subtraction would wrap to a huge number.
  const Case cases[] = {
      {"a quarter busy", {1000, 800}, {1400, 1100}, 25.0f},
      {"all busy", {1000, 800}, {1100, 800}, 100.0f},
      {"all idle", {1000, 800}, {1100, 900}, 0.0f},
      {"no tick passed", {1000, 800}, {1000, 800}, 0.0f},
      {"the total went backwards", {1000, 800}, {900, 800}, 0.0f},
      {"the idle time went backwards", {1000, 800}, {1100, 700}, 0.0f},
      {"more idle than ticks", {1000, 800}, {1100, 1000}, 0.0f},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(cpu_usage_between(c.before, c.after), c.usage) << c.name;
}

TEST(ProcMeminfo, TotalAndAvailableInBytes) {
  struct Case {
    std::string name;
    std::string text;
    MemoryFigures memory;
  };
  // The two figures fail separately, each to 0. The largest case is 2 to the power of 54
  // kilobytes, and times 1024 that is one more than 64 bits can hold.
  const Case cases[] = {
      {"a kernel's table",
       "MemTotal:       16318480 kB\nMemFree:  1 kB\nMemAvailable:    8159240 kB\n",
       {16318480ull * 1024, 8159240ull * 1024}},
      {"no MemAvailable", "MemTotal: 4 kB\nMemFree: 2 kB\n", {4096, 0}},
      {"a word for the number", "MemTotal: lots kB\nMemAvailable: 2 kB\n", {0, 2048}},
      {"no unit", "MemTotal: 4\nMemAvailable: 2 kB\n", {0, 2048}},
      {"another unit", "MemTotal: 4 MB\nMemAvailable: 2 kB\n", {0, 2048}},
      {"too many kilobytes for 64 bits", "MemTotal: 18014398509481984 kB\n", {0, 0}},
      {"the first of two lines counts", "MemTotal: 1 kB\nMemTotal: 2 kB\n", {1024, 0}},
      {"a key without its colon", "MemTotal 4 kB\n", {0, 0}},
      {"empty", "", {0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_meminfo(c.text), c.memory) << c.name;
}

TEST(ProcMounts, TheKernelsMountTable) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<MountEntry> mounts;
  };
  // The kernel writes blanks in a path as a backslash and three octal digits: 040 is a space, 011
  // a tab, 134 the backslash itself. 04 is a digit short and 999 is not octal, so both stay as
  // text. Three fields are enough for an entry.
  const Case cases[] = {
      {"a kernel's table",
       "/dev/vda / ext4 rw,relatime 0 0\nproc /proc proc rw 0 0\n/dev/vdb /home xfs rw 0 0\n",
       {{"/dev/vda", "/", "ext4"}, {"proc", "/proc", "proc"}, {"/dev/vdb", "/home", "xfs"}}},
      {"escaped spaces, tabs and backslashes",
       "/dev/sdb1 /media/My\\040Disk\\011x\\134y vfat rw 0 0\n",
       {{"/dev/sdb1", "/media/My Disk\tx\\y", "vfat"}}},
      {"a cut or invalid escape stays as it is",
       "a /m\\04 t\nb /n\\999 t\n",
       {{"a", "/m\\04", "t"}, {"b", "/n\\999", "t"}}},
      {"fewer than three fields", "/dev/vda /\n\n   \n", {}},
      {"a mount point that is not absolute", "none relative tmpfs rw 0 0\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_mounts(c.text), c.mounts) << c.name;
}

TEST(ProcMounts, PseudoFileSystems) {
  for (const char* type : {"proc", "sysfs", "cgroup2", "devpts", "tracefs"}) EXPECT_TRUE(is_pseudo_filesystem(type));
  // tmpfs and overlay have no disk of their own behind them but still count as real, since files
  // can be stored there.
  for (const char* type : {"ext4", "btrfs", "xfs", "overlay", "tmpfs", "nfs4", "vfat"})
    EXPECT_FALSE(is_pseudo_filesystem(type)) << type;
}

}  // namespace
}  // namespace cv::platform::linux_desktop
