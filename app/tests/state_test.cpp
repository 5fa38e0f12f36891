/*
 * Checks the state the program shares, with its clocks and platform, and the modules that are
 * started and stopped around it. A state here is built on an in-memory database without migrations
 * and a clock moved by hand, so times are exact. Modules are added, started by start_up_to,
 * stopped, and released by clear or with the App that holds them. Their starts and stops, and the
 * end of one module's state, append to a list that is compared whole, which makes the order itself
 * the thing tested.
 */
#include "kernel/state.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include "cv/platform/fake/platform.hpp"
#include "cv/testing/wait.hpp"
#include "test_shell.hpp"

namespace cv::app {
namespace {

constexpr std::int64_t kStartMs = 1'700'000'000'000;

// A module whose start and stop are one call each.
class PassModule final : public Module {
 public:
  PassModule(std::string_view name, std::function<void()> start, std::function<void()> stop)
      : name_(name), start_(std::move(start)), stop_(std::move(stop)) {}

  std::string_view name() const override { return name_; }
  void start() override { start_(); }
  void stop() override { stop_(); }

 private:
  // A view, not a copy: the text given as the name must outlive the module, as the string literals
  // used here do.
  std::string_view name_;
  std::function<void()> start_;
  std::function<void()> stop_;
};

TEST(AppState, WallTimeAndTheHybridClockFollowTheClockItWasGiven) {
  auto wall = std::make_shared<ManualWallClock>(kStartMs);
  auto fake = platform::fake::make_platform();
  shell::headless::HeadlessShell shell{test::headless_options()};
  rt::Runtime runtime{rt::RuntimeOptions{1, 1}};
  App app{shell, runtime};
  // Before start-up has built the state: the system's clock.
  const std::int64_t before = core::now_ms();
  // The system's clock has no fixed value to compare with, so the reading is held between one
  // taken before it and one after.
  const std::int64_t early = wall_time_ms(app);
  EXPECT_GE(early, before);
  EXPECT_LE(early, core::now_ms());

  app.manage(std::make_shared<AppState>(std::move(*core::Database::open(":memory:", {})), "dev", "/tmp",
                                        records::LangPref::Auto, StateServices{std::move(fake.platform), wall}));
  EXPECT_EQ(wall_time_ms(app), kStartMs);
  EXPECT_EQ(app.state()->clock.now().text(), "1700000000000-000000-dev");
  wall->advance(5);
  EXPECT_EQ(wall_time_ms(app), kStartMs + 5);
  // The text is the milliseconds, a counter and the device. Time has moved on by 5 ms since the
  // last reading, so the counter is 000000 again; a second reading within one millisecond would
  // need a higher one to stay in order.
  EXPECT_EQ(app.state()->clock.now().text(), "1700000000005-000000-dev");
}

TEST(App, StopsItsModulesOnceInTheReverseOrderOfTheirStartWhileTheStateIsThere) {
  auto fake = platform::fake::make_platform();
  shell::headless::HeadlessShell shell{test::headless_options()};
  rt::Runtime runtime{rt::RuntimeOptions{1, 1}};
  // Declared outside the block because the fourth module still writes to it while the App is being
  // destroyed.
  std::vector<std::string> seen;
  {
    App app{shell, runtime};
    app.manage(std::make_shared<AppState>(
        std::move(*core::Database::open(":memory:", {})), "dev", "/tmp", records::LangPref::Auto,
        StateServices{std::move(fake.platform), std::make_shared<ManualWallClock>(kStartMs)}));
    // The name in the log is the lambda's own, while all of these modules are called "module". A
    // stop that finds the state gone adds words to its entry, so a wrong order of destruction
    // shows in the final comparison.
    const auto module = [&](std::string name) {
      return std::make_unique<PassModule>(
          "module", [&seen, name] { seen.push_back("start " + name); },
          [&seen, &app, name] { seen.push_back("stop " + name + (app.state() ? "" : " after the state went")); });
    };
    for (const char* name : {"first", "second", "third"}) {
      app.modules().add(module(name));
      app.modules().start_up_to();
    }
    EXPECT_EQ(app.modules().names().size(), 3U);
    // The exit's stop; a second one finds nothing left to stop.
    app.modules().stop();
    app.modules().stop();
    seen.emplace_back("exit done");
    // A module still running when the handle goes is stopped before the state goes.
    app.modules().add(module("fourth"));
    app.modules().start_up_to();
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"start first", "start second", "start third", "stop third", "stop second",
                                            "stop first", "exit done", "start fourth", "stop fourth"}));
}

// A module's state that says when it goes.
struct Marked final : ModuleState {
  // The log is held by reference and written to by the destructor, so it must outlive the last
  // owner of this state.
  Marked(std::shared_ptr<AppState> shared, std::vector<std::string>& log) : ModuleState(std::move(shared)), seen(log) {}
  ~Marked() { seen.emplace_back("state gone"); }
  std::vector<std::string>& seen;
};
class MarkedModule final : public ModuleWith<Marked> {
 public:
  MarkedModule(std::shared_ptr<AppState> shared, std::vector<std::string>& log)
      : ModuleWith(std::make_shared<Marked>(std::move(shared), log)) {}
  std::string_view name() const override { return "marked"; }
  void start() override { state().seen.emplace_back("start marked"); }
  void stop() override { state().seen.emplace_back("stop marked"); }
};

TEST(Modules, StartInTheOrderAddedUpToANameAndKeepTheirStateUntilTheyGo) {
  std::vector<std::string> seen;
  Modules modules;
  const auto pass = [&seen](std::string_view name) {
    return std::make_unique<PassModule>(
        name, [&seen, name] { seen.push_back("start " + std::string(name)); },
        [&seen, name] { seen.push_back("stop " + std::string(name)); });
  };
  EXPECT_EQ(modules.state<Marked>(), nullptr);
  modules.add(pass("first"));
  // The module gets no shared state, as nothing here uses it. The reference taken stays good until
  // clear() lets the module go.
  Marked& state = modules.add(std::make_unique<MarkedModule>(nullptr, seen)).state();
  modules.add(pass("last"));
  EXPECT_EQ(modules.state<Marked>(), &state) << "found from its adding, before it starts";
  // names() lists the running modules, not the added ones.
  EXPECT_TRUE(modules.names().empty());

  // The named module is itself started, and the same call again starts nothing more.
  modules.start_up_to("first");
  EXPECT_EQ(modules.names(), (std::vector<std::string_view>{"first"}));
  modules.start_up_to("first");
  modules.start_up_to();
  EXPECT_EQ(modules.names(), (std::vector<std::string_view>{"first", "marked", "last"}));
  modules.stop();
  EXPECT_TRUE(modules.names().empty());
  EXPECT_EQ(modules.state<Marked>(), &state) << "a stopped module keeps its state";
  EXPECT_FALSE(modules.state_handle<Marked>().expired());
  modules.start_up_to();
  EXPECT_TRUE(modules.names().empty()) << "a module starts once";

  // Taken before clear(), the weak handle can tell that the state was destroyed and not merely
  // dropped from the lookup.
  const std::weak_ptr<Marked> handle = modules.state_handle<Marked>();
  modules.clear();
  EXPECT_EQ(modules.state<Marked>(), nullptr);
  EXPECT_TRUE(handle.expired());
  EXPECT_EQ(seen, (std::vector<std::string>{"start first", "start marked", "start last", "stop last", "stop marked",
                                            "stop first", "state gone"}));
}

TEST(AppState, HoldsThePlatformItWasGiven) {
  auto fake = platform::fake::make_platform();
  // Set before the platform moves into the state. Reading the same number back through the state
  // shows that it works on this platform and no other.
  fake.foreground_window.current = 0x2a00007;
  AppState state(std::move(*core::Database::open(":memory:", {})), "dev", "/tmp", records::LangPref::Auto,
                 StateServices{std::move(fake.platform), std::make_shared<ManualWallClock>(kStartMs)});
  state.platform->focus_memory().remember_foreground_window();
  EXPECT_EQ(state.platform->focus_memory().remembered_window(), 0x2a00007u);
}

}  // namespace
}  // namespace cv::app
