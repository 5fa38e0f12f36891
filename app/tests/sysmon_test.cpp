// The system monitor's state: the stored choice, the sample cache and the
// thread "cv-sysmon" on the headless host.
#include "sysmon/sysmon.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>

#include "app_fixture.hpp"
#include "cv/core/settings.hpp"
#include "cv/testing/wait.hpp"

namespace cv::app {
namespace {

using namespace std::chrono_literals;
using cv::testing::eventually;
using records::Shown;

// Host values for the tests: 12 % on 4 cores, 4096 bytes of memory with 1024 free, and a disk of
// 1000 with 100 free.
class SysmonState_ : public test::AppFixture {
 protected:
  SysmonState_() {
    environment["LANG"] = "en_US.UTF-8";
    machine->set_cpu(12.0f, 4);
    machine->set_memory({4096, 1024});
    machine->set_disks({{"C:\\", {1000, 100}}});
  }
  // Stopping here, before the base fixture is torn down, keeps the monitor thread from outliving
  // the state it works on.
  ~SysmonState_() override { stop_sysmon_thread(state_of<SysmonState>()); }

  // Changes the choice in memory only. Nothing is stored and the thread is not woken, so a test
  // that wants it noticed at once must call the wake-up itself.
  void show(Shown shown) {
    state_of<SysmonState>().shown.with([&](Shown& s) { s = shown; });
  }
};

TEST_F(SysmonState_, TheStoredChoiceAsTheCodecReadsIt) {
  struct Case {
    std::string name;
    std::optional<std::string> stored;
    Shown shown;
  };
  // A missing setting and text the codec refuses both end as the default, nothing shown. A refusal
  // drops the whole choice: the doubled "cpu" key does not keep its first true. A sequence may be
  // short, the third metric then being off, but not too long.
  const Case cases[] = {
      {"no setting", std::nullopt, {}},
      {"the object", R"({"cpu":true,"ram":false,"disk":true})", {true, false, true}},
      {"the sequence form", "[true,true]", {true, true, false}},
      {"surrounding white space", " {\"disk\":true}\n", {false, false, true}},
      {"other keys are skipped", R"({"cpu":true,"extra":5})", {true, false, false}},
      {"a key given twice", R"({"cpu":true,"cpu":false})", {}},
      {"a fourth element", "[true,true,true,true]", {}},
      {"not a boolean", R"({"ram":1})", {}},
      {"not JSON", "{", {}},
      {"another value", "true", {}},
  };
  for (const auto& c : cases) {
    auto guard = core::lock_connection(state().db);
    if (c.stored) {
      ASSERT_TRUE(core::put_setting_text(guard->connection(), "sysmon.tray", *c.stored));
    } else {
      ASSERT_TRUE(core::delete_setting(guard->connection(), "sysmon.tray"));
    }
    EXPECT_EQ(load_sysmon_settings(guard->connection()), c.shown) << c.name;
  }
}

TEST_F(SysmonState_, TheCacheServesSamplesYoungerThanOneAndAHalfSeconds) {
  const records::SysmonLoad first = cached_sysmon_snapshot(state_of<SysmonState>());
  // The used amounts are differences: 4096 - 1024 = 3072 for memory and 1000 - 100 = 900 for the
  // disk.
  EXPECT_EQ(json::to_json(first),
            R"({"cpuPercent":12.0,"cpuCores":4,"ramUsed":3072,"ramTotal":4096,"diskUsed":900,"diskTotal":1000,)"
            R"("diskMount":"C:\\"})");
  EXPECT_EQ(machine->cpu_refreshes(), 2) << "primed, then sampled";
  machine->set_cpu(50.0f, 4);
  // The clock is moved by hand, so the limit is tested exactly: at 1499 ms the 12 % sample is
  // still served, at 1500 ms it is not.
  sysmon_clock->advance(1499ms);
  EXPECT_EQ(cached_sysmon_snapshot(state_of<SysmonState>()).cpu_percent, 12.0) << "1.499 s old: reused";
  sysmon_clock->advance(1ms);
  EXPECT_EQ(cached_sysmon_snapshot(state_of<SysmonState>()).cpu_percent, 50.0) << "1.5 s old: sampled anew";
  // One more than before: later samples need no priming.
  EXPECT_EQ(machine->cpu_refreshes(), 3);
  machine->set_cpu(70.0f, 4);
  // A direct refresh ignores the sample's age but stores its result, so the cached read below
  // gives 70 without the clock having moved.
  EXPECT_EQ(refresh_sysmon_snapshot(state_of<SysmonState>()).cpu_percent, 70.0);
  EXPECT_EQ(cached_sysmon_snapshot(state_of<SysmonState>()).cpu_percent, 70.0) << "the newest sample of any caller";
}

TEST_F(SysmonState_, TwoSamplesAtOnceTakeTurnsAtTheSampler) {
  // Holding each refresh for 20 ms makes two unserialised callers overlap almost surely, which the
  // highest count of simultaneous refreshes would then show as 2.
  machine->during_cpu_refresh([] { std::this_thread::sleep_for(20ms); });
  std::thread a([&] { (void)refresh_sysmon_snapshot(state_of<SysmonState>()); });
  std::thread b([&] { (void)refresh_sysmon_snapshot(state_of<SysmonState>()); });
  a.join();
  b.join();
  machine->during_cpu_refresh(nullptr);
  EXPECT_EQ(machine->most_at_once(), 1);
  EXPECT_EQ(machine->cpu_refreshes(), 3) << "one sampler: primed once, then two samples";
}

TEST_F(SysmonState_, TheThreadKeepsTheIconWhileAMetricIsShown) {
  // The choice is set before the thread starts, so its first pass already has a metric to show.
  show({true, false, false});
  spawn_sysmon_thread(app);
  ASSERT_TRUE(eventually([&] { return shell.has_tray(SYSMON_TRAY_ID); }));
  EXPECT_EQ(shell.tray(SYSMON_TRAY_ID)->title, "CPU 12%");
  const int samples = machine->cpu_refreshes();
  show({});
  // The new choice alone wakes nobody; this makes the thread look at it now.
  wake_sysmon_thread(state_of<SysmonState>());
  ASSERT_TRUE(eventually([&] { return !shell.has_tray(SYSMON_TRAY_ID); })) << "nothing shown: the icon goes";

  // At exit the channel closes and the thread ends while the state is there.
  stop_sysmon_thread(state_of<SysmonState>());
  // The handle is emptied by the stop, so the fixture's own stop afterwards finds no thread left.
  EXPECT_FALSE(state_of<SysmonState>().thread.with([](auto& t) { return t.has_value(); }));
  EXPECT_EQ(machine->cpu_refreshes(), samples)
      << "nothing is sampled while nothing is shown: from the wake-up that emptied the choice until the thread ended";
}

TEST_F(SysmonState_, AResetOnTheUiThreadNeverWaitsForTheMonitorWaitingForIt) {
  // As on the desktop: every tray call of another thread waits for the UI thread,
  // which here is the test's, pumped by hand.
  shell.set_fault_hook([this](const shell::FaultPoint& point) -> std::optional<shell::Error> {
    // The empty task makes the calling thread block until the test pumps. Calls made on the UI
    // thread are left out, since that thread would wait for a pump only it can do.
    if (point.operation.find("tray") != std::string_view::npos && !shell.on_ui_thread())
      (void)shell.run_on_ui_thread_and_wait([] {});
    return std::nullopt;
  });
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  // A deadlock would also hang the test's own thread, so no expectation could report it. This
  // separate thread ends the process after 120 s instead.
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!finished.wait_for(lock, 120s, [&] { return done; })) {
      std::fputs("the UI thread and the monitor wait for each other\n", stderr);
      std::abort();
    }
  });
  show({true, true, true});
  spawn_sysmon_thread(app);
  int passes = 0;
  for (int round = 0; round < 1000; ++round) {
    // A round that gets no finished pass within 20 s ends the loop, and the count of passes below
    // then falls short of 1000.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // A pass is over when its last call, the tooltip, reached the host.
    bool over = false;
    while (!over && std::chrono::steady_clock::now() < deadline) {
      if (shell.pump() > 0) reset_sysmon_tray(app);  // the monitor is inside its update now
      // Taking the calls empties the record, so a tooltip from an earlier round cannot end this
      // one.
      for (const auto& call : shell.take_tray_calls()) over = over || call == "set_tray_tooltip sysmon";
    }
    if (!over) break;
    ++passes;
    reset_sysmon_tray(app);
  }
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  finished.notify_all();
  watchdog.join();
  EXPECT_EQ(passes, 1000);
  // The thread may be waiting for the UI thread: it is pumped until the thread has ended.
  shell.set_fault_hook(nullptr);
  // Written by the stopping thread and polled here, hence atomic.
  std::atomic<bool> stopped{false};
  // The stop waits for the monitor, which may itself be waiting for a pump. It therefore runs on
  // another thread while this one keeps pumping.
  std::thread stopper([&] {
    stop_sysmon_thread(state_of<SysmonState>());
    stopped = true;
  });
  while (!stopped) {
    shell.pump();
    std::this_thread::sleep_for(1ms);
  }
  stopper.join();
}

}  // namespace
}  // namespace cv::app
