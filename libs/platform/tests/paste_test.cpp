/*
 * Checks the key events of a paste and the steps of paste_into, which raises a window and then
 * sends the keys. A fake desktop records each step with its time on a manual clock, so the 40 ms
 * pause is tested without waiting for it.
 */
#include "cv/platform/paste.hpp"

#include <gtest/gtest.h>

#include "cv/platform/fake/paste.hpp"

namespace cv::platform {
namespace {

using namespace std::chrono_literals;

TEST(PasteKeys, TheModifierGoesDownFirstAndUpLast) {
  struct Row {
    PasteKeys keys;
    std::string_view text;
    // Compared in order: a modifier released before the letter would leave a bare key press.
    std::array<KeyEvent, 4> events;
  };
  const Row rows[] = {
      {PasteKeys::ShiftInsert,
       "Shift+Insert",
       {{{Key::Shift, true}, {Key::Insert, true}, {Key::Insert, false}, {Key::Shift, false}}}},
      {PasteKeys::CtrlV, "Ctrl+V", {{{Key::Control, true}, {Key::V, true}, {Key::V, false}, {Key::Control, false}}}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(text(row.keys), row.text);
    EXPECT_EQ(key_events(row.keys), row.events) << row.text;
  }
}

TEST(PasteInto, ADesktopWithoutADisplayHasNoWindowToPasteInto) {
  rt::Runtime runtime({.worker_threads = 1});
  NoPaste desktop;
  auto pasted = runtime.block_on([&]() { return paste_into(runtime, desktop, 7, PasteKeys::CtrlV, {}); });
  // Two results are nested: the outer one is the runtime's, the inner one the paste's. The outer
  // must hold before it is dereferenced.
  ASSERT_TRUE(pasted);
  EXPECT_EQ(*pasted, cv::unexpected(std::string(paste_text::kWindowGone)));
}

TEST(PasteInto, WithNoModifiersToWaitForTheKeysFollowTheFrontWindowAfterFortyMilliseconds) {
  auto clock = std::make_shared<rt::ManualClock>();
  rt::Runtime runtime({.worker_threads = 1, .clock = clock});
  fake::FakePaste desktop;
  desktop.use_clock(*clock, clock->now());
  desktop.add_window(7);
  desktop.hold_modifiers_until(1h);  // not asked: the binding holds none
  auto pasted = runtime.spawn([&]() { return paste_into(runtime, desktop, 7, PasteKeys::ShiftInsert, {}); });
  // The paste runs on the worker while this thread moves the clock to whatever time it awaits.
  // Without this loop the 40 ms would never pass. The 1ms is real time, and lets the worker reach
  // its next wait.
  while (!pasted.wait_for(1ms)) {
    if (const auto awaited = clock->awaited(); awaited && *awaited > clock->now())
      clock->advance(*awaited - clock->now());
  }
  EXPECT_TRUE(pasted.get().value());
  EXPECT_EQ(desktop.calls(), (std::vector<std::string>{"raise 7 at 0ms", "keys Shift+Insert at 40ms"}));
}

}  // namespace
}  // namespace cv::platform
