/*
 * Checks the sampler's waiting, its figures, its matching of mount points and its use from two
 * threads. Most tests run on a fake machine with a manual clock that the sleep itself moves on, so
 * waits take no real time and can be compared exactly. The threaded test uses the real clock and
 * sleep, and the last one also reads the machine it runs on.
 */
#include "cv/sysmon/sampler.hpp"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>

#include "cv/platform/fake/system_info.hpp"
#include "cv/platform/linux/proc_system_info.hpp"

namespace cv::sysmon {
namespace {

using namespace std::chrono_literals;
using platform::Disk;
using platform::fake::FakeSystemInfo;

// A manual clock that a sleep moves on; the sleeps asked for are kept.
struct SteppedPacing {
  std::shared_ptr<rt::ManualClock> clock = std::make_shared<rt::ManualClock>();
  // Shared, because the sampler keeps its own copy of the sleep function and the test must see
  // what that copy records.
  std::shared_ptr<std::vector<rt::Clock::Duration>> sleeps = std::make_shared<std::vector<rt::Clock::Duration>>();
  SamplerPacing pacing() const {
    // Captures the two pointers rather than this, so the function does not depend on the struct
    // staying alive.
    return {clock, [clock = clock, sleeps = sleeps](rt::Clock::Duration d) {
              sleeps->push_back(d);
              clock->advance(d);
            }};
  }
};

// Answers every variable as unset; the fake's system drive is then C:.
EnvLookup no_env() {
  return [](std::string_view) { return std::optional<std::string>{}; };
}

TEST(SysmonSampler, TheFirstSampleWaitsTheRestOf200Ms) {
  FakeSystemInfo machine(no_env());
  SteppedPacing paced;
  SysmonSampler sampler(machine, paced.pacing());
  EXPECT_EQ(machine.cpu_refreshes(), 1) << "creating primes the counters";
  // 50 ms of the 200 have passed since the sampler was created, which leaves 150 to sleep.
  paced.clock->advance(50ms);
  (void)sampler.sample();
  ASSERT_EQ(paced.sleeps->size(), 1u);
  EXPECT_EQ(*paced.sleeps, std::vector<rt::Clock::Duration>{150ms});
  paced.clock->advance(300ms);
  (void)sampler.sample();
  EXPECT_EQ(paced.sleeps->size(), 1u) << "300 ms after the last refresh: no wait";
  (void)sampler.sample();
  // The manual clock has not moved since the previous sample, so no part of the interval is over
  // yet.
  EXPECT_EQ(paced.sleeps->back(), rt::Clock::Duration{200ms}) << "right after it: the whole interval";
  EXPECT_EQ(machine.disk_listings(), 1) << "the disks are listed once";
}

TEST(SysmonSampler, FiguresOfTheFake) {
  struct Case {
    std::string name;
    float cpu;
    platform::MemoryFigures memory;
    std::vector<Disk> disks;
    std::map<std::string, std::string> env;
    records::SysmonLoad load;
  };
  // The system drive comes second, so taking simply the first disk would fail.
  const std::vector<Disk> c_drive = {{"D:\\", {10, 5}}, {"C:\\", {1000, 250}}};
  // Used is total minus available: 800 - 200 = 600 for memory and 1000 - 250 = 750 for the disk.
  const Case cases[] = {
      {"a drive C: and a backslash", 12.5f, {800, 200}, c_drive, {}, {12.5, 4, 600, 800, 750, 1000, "C:\\"}},
      {"a mount point differing in case matches", 1.0f, {8, 8}, {{"c:\\", {4, 1}}}, {}, {1.0, 4, 0, 8, 3, 4, "c:\\"}},
      {"SystemDrive names the drive", 1.0f, {8, 8}, c_drive, {{"SystemDrive", "d:"}}, {1.0, 4, 0, 8, 5, 10, "D:\\"}},
      {"available above total gives 0", 1.0f, {100, 150}, {{"C:\\", {10, 20}}}, {}, {1.0, 4, 0, 100, 0, 10, "C:\\"}},
      {"no matching mount gives zeros and no mount", 1.0f, {8, 4}, {{"/", {10, 5}}}, {}, {1.0, 4, 4, 8, 0, 0, {}}},
      {"usage below 0 is 0", -3.0f, {}, {}, {}, {0.0, 4, 0, 0, 0, 0, {}}},
      {"usage above 100 is 100", 130.0f, {}, {}, {}, {100.0, 4, 0, 0, 0, 0, {}}},
  };
  for (const auto& c : cases) {
    FakeSystemInfo machine([env = c.env](std::string_view name) -> std::optional<std::string> {
      auto it = env.find(std::string(name));
      if (it == env.end()) return std::nullopt;
      return it->second;
    });
    // The 4 is the core count that each expected load carries as its second figure.
    machine.set_cpu(c.cpu, 4);
    machine.set_memory(c.memory);
    machine.set_disks(c.disks);
    SteppedPacing paced;
    SysmonSampler sampler(machine, paced.pacing());
    const records::SysmonLoad load = sampler.sample();
    // Compared in JSON form, so one check covers the record's fields together.
    EXPECT_EQ(json::to_json(load), json::to_json(c.load)) << c.name;
  }
}

TEST(SysmonSampler, AMountPointThatIsNotUtf8IsShownLossily) {
  // The same undecodable value is answered for whatever variable is asked for.
  FakeSystemInfo machine([](std::string_view) -> std::optional<std::string> { return "\xe9:"; });
  machine.set_disks({{"\xe9:\\", {4, 2}}});
  SteppedPacing paced;
  SysmonSampler sampler(machine, paced.pacing());
  // Had the variable been decoded lossily, it would have matched this disk, whose bad byte becomes
  // the same U+FFFD.
  EXPECT_FALSE(sampler.system_disk()) << "the variable is not UTF-8: the target is C:";
  FakeSystemInfo other(no_env());
  other.set_disks({{"C\xff\\", {4, 2}}, {"C:\\", {4, 2}}});
  // The bad byte is replaced, not dropped, so the first disk does not pass for the system drive
  // and the second is picked.
  EXPECT_EQ(SysmonSampler(other, paced.pacing()).system_disk(), 1u);
  EXPECT_EQ(normalise_mount("C\xff\\"), "c\uFFFD\\");
  // U+0130 lower-cases to two code points, an i and a combining dot above.
  EXPECT_EQ(normalise_mount("\u0130:\\"), "i\u0307:\\") << "the full mapping, not one code point for one";
}

TEST(SysmonSampler, TwoSamplesAtOnceAreSerialisedByTheirOwner) {
  // The owner's lock, as the state holds it; the real clock and sleep.
  FakeSystemInfo machine(no_env());
  std::mutex refreshes_mutex;
  std::vector<std::chrono::steady_clock::time_point> refreshes;
  // Set before the sampler is created, because the constructor's own refresh has to be the first
  // time recorded.
  machine.during_cpu_refresh([&] {
    std::lock_guard lock(refreshes_mutex);
    refreshes.push_back(std::chrono::steady_clock::now());
  });
  SysmonSampler sampler(machine);
  std::mutex owner;
  auto take = [&] {
    // Held for the whole sample, sleep included, so the second thread starts measuring after the
    // first has noted its refresh.
    std::lock_guard lock(owner);
    (void)sampler.sample();
  };
  std::thread a(take), b(take);
  a.join();
  b.join();
  EXPECT_EQ(machine.most_at_once(), 1);
  // One refresh from the constructor and one from each thread.
  ASSERT_EQ(refreshes.size(), 3u);
  // Each time is taken during the refresh, before the sampler notes its own, so the gap cannot
  // come out shorter than the wait.
  EXPECT_GE(refreshes[1] - refreshes[0], MIN_CPU_REFRESH_INTERVAL);
  EXPECT_GE(refreshes[2] - refreshes[1], MIN_CPU_REFRESH_INTERVAL) << "the second waits for the rest of its own 200 ms";
}

TEST(SysmonSampler, ThisMachine) {
  platform::linux_desktop::ProcSystemInfo machine;
  SysmonSampler sampler(machine);
  const auto started = std::chrono::steady_clock::now();
  const records::SysmonLoad load = sampler.sample();
  // Below 200 ms because the sampler noted its time before "started" was read, so a little of the
  // interval is already gone.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 190ms);
  EXPECT_GE(load.cpu_percent, 0.0);
  EXPECT_LE(load.cpu_percent, 100.0);
  EXPECT_GE(load.cpu_cores, 1u);
  EXPECT_GT(load.ram_total, 0u);
  EXPECT_LE(load.ram_used, load.ram_total);
  EXPECT_GT(load.disk_total, 0u);
  EXPECT_LE(load.disk_used, load.disk_total);
  EXPECT_EQ(load.disk_mount, "/");
}

}  // namespace
}  // namespace cv::sysmon
