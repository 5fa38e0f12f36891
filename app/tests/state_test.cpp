#include "kernel/state.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "cv/platform/fake/platform.hpp"
#include "cv/testing/wait.hpp"
#include "test_shell.hpp"

namespace cv::app {
namespace {

constexpr std::int64_t kStartMs = 1'700'000'000'000;

TEST(AppState, WallTimeAndTheHybridClockFollowTheClockItWasGiven) {
  auto wall = std::make_shared<ManualWallClock>(kStartMs);
  auto fake = platform::fake::make_platform();
  shell::headless::HeadlessShell shell{test::headless_options()};
  rt::Runtime runtime{rt::RuntimeOptions{1, 1}};
  App app{shell, runtime};
  // Before start-up has built the state: the system's clock.
  const std::int64_t before = core::now_ms();
  const std::int64_t early = wall_time_ms(app);
  EXPECT_GE(early, before);
  EXPECT_LE(early, core::now_ms());

  app.manage(std::make_shared<AppState>(std::move(*core::Database::open(":memory:", {})), "dev", "/tmp",
                                        records::LangPref::Auto, StateServices{std::move(fake.platform), wall}));
  EXPECT_EQ(wall_time_ms(app), kStartMs);
  EXPECT_EQ(app.state()->clock.now().text(), "1700000000000-000000-dev");
  wall->advance(5);
  EXPECT_EQ(wall_time_ms(app), kStartMs + 5);
  EXPECT_EQ(app.state()->clock.now().text(), "1700000000005-000000-dev");
}

TEST(App, GoesOnlyOnceAPassHoldingTheStateHasEnded) {
  auto fake = platform::fake::make_platform();
  shell::headless::HeadlessShell shell{test::headless_options()};
  rt::Runtime runtime{rt::RuntimeOptions{1, 1}};
  std::promise<void> holding;
  std::thread pass;
  std::atomic<bool> gone = false;
  std::atomic<bool> let_go = false, waited = false, reached_state = false;
  {
    App app{shell, runtime};
    app.manage(std::make_shared<AppState>(
        std::move(*core::Database::open(":memory:", {})), "dev", "/tmp", records::LangPref::Auto,
        StateServices{std::move(fake.platform), std::make_shared<ManualWallClock>(kStartMs)}));
    // A background pass as the clipboard's and the pictures' threads run one: the state held,
    // the program reached through the handle.
    pass = std::thread([&, handle = app.state_handle()] {
      const std::shared_ptr<AppState> held = handle.lock();
      holding.set_value();
      // The program lets go of its state first when it goes, then waits for this pass.
      let_go = cv::testing::eventually([&app] { return app.state() == nullptr; });
      waited = let_go && cv::testing::holds_for(std::chrono::milliseconds(100), [&gone] { return !gone; });
      reached_state = waited && wall_time_ms(app) > 0;
    });
    holding.get_future().wait();
  }
  gone = true;
  pass.join();
  EXPECT_TRUE(let_go) << "the program never let go of its state";
  EXPECT_TRUE(waited) << "the program went within 100 ms after letting go of its state, while a pass held it";
  EXPECT_TRUE(reached_state);
}

TEST(AppState, HoldsThePlatformItWasGiven) {
  auto fake = platform::fake::make_platform();
  fake.foreground_window.current = 0x2a00007;
  AppState state(std::move(*core::Database::open(":memory:", {})), "dev", "/tmp", records::LangPref::Auto,
                 StateServices{std::move(fake.platform), std::make_shared<ManualWallClock>(kStartMs)});
  state.platform->focus_memory().remember_foreground_window();
  EXPECT_EQ(state.platform->focus_memory().remembered_window(), 0x2a00007u);
}

}  // namespace
}  // namespace cv::app
