// The system tab's two commands through the dispatcher, on a real SQLite
// database, with the monitor thread running.
#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "app_fixture.hpp"
#include "cv/core/settings.hpp"
#include "cv/json/codec.hpp"
#include "cv/testing/wait.hpp"
#include "sysmon/commands.hpp"
#include "sysmon/sysmon.hpp"

namespace cv::app {
namespace {

using namespace std::chrono_literals;
using cv::testing::eventually;

// Follows from the fixture's machine: 4096 - 1024 = 3072 memory used and 1000 - 100 = 900 disk
// used. The doubled backslash is JSON's escape for one.
constexpr std::string_view kLoad =
    R"({"cpuPercent":12.0,"cpuCores":4,"ramUsed":3072,"ramTotal":4096,"diskUsed":900,"diskTotal":1000,"diskMount":"C:\\"})";

class SysmonCommands : public test::AppFixture {
 protected:
  SysmonCommands() {
    environment["LANG"] = "en_US.UTF-8";
    machine->set_cpu(12.0f, 4);
    // Total first, then what is available; the program works out the used part itself.
    machine->set_memory({4096, 1024});
    machine->set_disks({{"C:\\", {1000, 100}}});
  }
  ~SysmonCommands() override {
    // The hook goes first, because it refers to locals of a test body that has already ended. Then
    // the thread stops, before the base fixture it works on is taken down.
    machine->during_cpu_refresh(nullptr);
    stop_sysmon_thread(state_of<SysmonState>());
  }
  std::string stored() {
    auto guard = core::lock_connection(state().db);
    return core::get_setting_text(guard->connection(), "sysmon.tray")->value_or("absent");
  }
  // Nothing is cleared here, so the list grows over the whole test and its size counts every
  // announcement so far.
  std::vector<std::string> events() {
    std::vector<std::string> payloads;
    for (const auto& e : shell.emitted())
      if (e.event == "sysmon://settings") payloads.push_back(e.payload);
    return payloads;
  }
};

TEST_F(SysmonCommands, TheViewAndTheStoredChoice) {
  EXPECT_EQ(call("sysmon_get"),
            "ok {\"load\":" + std::string(kLoad) + R"(,"tray":{"cpu":false,"ram":false,"disk":false}})");
  // A member left out counts as false and an unknown one is ignored whatever its type, so only the
  // disk is switched on.
  EXPECT_EQ(call("sysmon_set_tray", R"({"shown":{"disk":true,"gpu":1}})"),
            "ok {\"load\":" + std::string(kLoad) + R"(,"tray":{"cpu":false,"ram":false,"disk":true}})");
  EXPECT_EQ(stored(), R"({"cpu":false,"ram":false,"disk":true})");
  EXPECT_EQ(events(), std::vector<std::string>{"{\"load\":" + std::string(kLoad) +
                                               R"(,"tray":{"cpu":false,"ram":false,"disk":true}})"});
  EXPECT_EQ(
      call("sysmon_set_tray", R"({"shown":{"cpu":"yes"}})"),
      R"(rejected "invalid args `shown` for command `sysmon_set_tray`: invalid type: string \"yes\", expected a boolean")");
  // After the rejected call the earlier choice still stands. The text is compared from "tray" on,
  // leaving the load aside.
  EXPECT_EQ(call("sysmon_get").substr(call("sysmon_get").find("\"tray\"")),
            R"("tray":{"cpu":false,"ram":false,"disk":true}})");
  EXPECT_EQ(events().size(), 1u) << "only sysmon_set_tray announces, and only what it stored";
}

TEST_F(SysmonCommands, ThreeQuickChoicesDuringAPassMakeOneFurtherPass) {
  // Set in memory before the thread starts, so its first pass already has something to show and
  // creates the icon.
  state_of<SysmonState>().shown.with([](records::Shown& s) { s.cpu = true; });
  spawn_sysmon_thread(app);
  ASSERT_TRUE(eventually([&] { return shell.has_tray(SYSMON_TRAY_ID); }));
  // Two refreshes by the time the icon exists. Each later pass adds one: the held pass makes three
  // and the single pass for the queued choices four.
  EXPECT_EQ(machine->cpu_refreshes(), 2);

  // The next pass is held inside its sample.
  std::mutex mutex;
  std::condition_variable changed;
  bool inside = false, release = false;
  machine->during_cpu_refresh([&] {
    // Runs on the monitor thread and keeps the pass inside its refresh. Since release stays true,
    // the pass after it goes straight through.
    std::unique_lock lock(mutex);
    inside = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
  });
  reset_sysmon_tray(app);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return inside; }));
  }
  // The three calls answer while the thread is held, so the command does not wait for a pass; it
  // stores the choice and leaves a wake-up behind.
  for (const char* shown : {R"({"shown":{"cpu":true}})", R"({"shown":{"cpu":true,"ram":true}})",
                            R"({"shown":{"cpu":true,"ram":true,"disk":true}})"})
    EXPECT_EQ(call("sysmon_set_tray", shown).rfind("ok ", 0), 0u) << shown;
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  ASSERT_TRUE(eventually([&] { return machine->cpu_refreshes() == 4; }));
  // The last of the three choices is in force: 3072 of 4096 is 75% and 900 of 1000 is 90%.
  ASSERT_TRUE(eventually([&] { return shell.tray(SYSMON_TRAY_ID)->title == "CPU 12%  RAM 75%  Disk 90%"; }));
  // The thread takes every wake-up still queued when its channel closes before it ends: once
  // it has ended, it has made every pass they asked for.
  stop_sysmon_thread(state_of<SysmonState>());
  EXPECT_EQ(machine->cpu_refreshes(), 4) << "the queued wake-ups made one pass, counted once the thread had ended";
  EXPECT_EQ(stored(), R"({"cpu":true,"ram":true,"disk":true})");
}

TEST_F(SysmonCommands, AllFalseRemovesTheIconOnTheNextPass) {
  state_of<SysmonState>().shown.with([](records::Shown& s) { s.ram = true; });
  spawn_sysmon_thread(app);
  ASSERT_TRUE(eventually([&] { return shell.has_tray(SYSMON_TRAY_ID); }));
  EXPECT_EQ(call("sysmon_set_tray", R"({"shown":{"cpu":false,"ram":false,"disk":false}})").rfind("ok ", 0), 0u);
  EXPECT_TRUE(eventually([&] { return !shell.has_tray(SYSMON_TRAY_ID); }));
  EXPECT_EQ(stored(), R"({"cpu":false,"ram":false,"disk":false})");
}

TEST_F(SysmonCommands, TwoChoicesAtOnceLeaveTheStoredOneInForce) {
  const records::Shown cpu{true, false, false}, disk{false, false, true};
  // Repeated because the two threads overlap differently each time, and one round could pass by
  // luck.
  for (int round = 0; round < 500; ++round) {
    std::thread a([&] { EXPECT_TRUE(commands::sysmon_set_tray(app, cpu)); });
    std::thread b([&] { EXPECT_TRUE(commands::sysmon_set_tray(app, disk)); });
    a.join();
    b.join();
    // Either choice may win, but the database and the memory must agree on which. Storing and
    // setting in different orders on the two threads would leave them apart.
    ASSERT_EQ(stored(), json::to_json(state_of<SysmonState>().shown.get())) << "round " << round;
  }
}

TEST_F(SysmonCommands, AFailingStoreAnswersInternalAndChangesNothing) {
  state_of<SysmonState>().shown.with([](records::Shown& s) { s.ram = true; });
  {
    // The trigger aborts inserts of this one key, so the failure comes from SQLite itself and its
    // message reaches the caller.
    auto guard = core::lock_connection(state().db);
    ASSERT_TRUE(guard->connection().execute_batch(
        "CREATE TRIGGER no_sysmon BEFORE INSERT ON settings WHEN NEW.key = 'sysmon.tray' "
        "BEGIN SELECT RAISE(ABORT, 'settings are read-only'); END"));
  }
  // No thread is started; the test holds the receiving end itself, so a wake-up sent by the
  // command would be found in the channel.
  auto [sender, receiver] = rt::channel<SysmonWake>();
  state_of<SysmonState>().wake_tx.with([&](auto& slot) { slot = std::move(sender); });
  EXPECT_EQ(call("sysmon_set_tray", R"({"shown":{"cpu":true}})"),
            R"(rejected {"code":"internal","message":"database error: settings are read-only",)"
            R"("reason":"storage_failed","values":{}})");
  // Still the choice set at the start: the one in memory may change only once the store has
  // accepted the new one.
  EXPECT_EQ(state_of<SysmonState>().shown.get(), (records::Shown{false, true, false}));
  EXPECT_FALSE(state_of<SysmonState>().forget_tray.load());
  EXPECT_FALSE(receiver.try_recv().has_value()) << "the thread is not woken";
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(stored(), "absent");
  EXPECT_EQ(call("sysmon_get").substr(call("sysmon_get").find("\"tray\"")),
            R"("tray":{"cpu":false,"ram":true,"disk":false}})");
}

}  // namespace
}  // namespace cv::app
