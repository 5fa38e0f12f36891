/*
 * Checks that FocusMemory copies the desktop's front window only when told to, and hands back that
 * copy until the next time. The order in each test matters: the fake desktop's window is set
 * first, then remembered, then read. Zero stands for no window throughout.
 */
#include "cv/platform/focus.hpp"

#include <gtest/gtest.h>

#include "cv/platform/fake/platform.hpp"
#include "cv/platform/platform.hpp"

namespace cv::platform {
namespace {

TEST(FocusMemory, KeepsTheLaterWindowAndReadsTheDesktopOnlyWhenRemembering) {
  auto fake = fake::make_platform();
  FocusMemory& memory = fake.platform->focus_memory();
  EXPECT_EQ(memory.remembered_window(), 0u);  // a paste before any popup finds none

  fake.foreground_window.current = 0x2a00007;
  memory.remember_foreground_window();
  fake.foreground_window.current = 0x3c00001;
  EXPECT_EQ(memory.remembered_window(), 0x2a00007u);  // only remembering reads the desktop
  memory.remember_foreground_window();
  EXPECT_EQ(memory.remembered_window(), 0x3c00001u);
}

TEST(FocusMemory, BundleWithoutASourceRemembersNoWindow) {
  // With no source behind it the bundle still hands out usable objects, so callers need no null
  // check before remembering.
  Platform platform(nullptr);
  platform.focus_memory().remember_foreground_window();
  EXPECT_EQ(platform.focus_memory().remembered_window(), 0u);
  EXPECT_EQ(platform.foreground_window().foreground_window(), 0u);
}

TEST(FocusMemory, EachBundleRemembersItsOwnWindow) {
  auto first = fake::make_platform();
  auto second = fake::make_platform();
  first.foreground_window.current = 7;
  second.foreground_window.current = 9;
  first.platform->focus_memory().remember_foreground_window();
  EXPECT_EQ(first.platform->focus_memory().remembered_window(), 7u);
  // Still 0 although the second desktop shows 9: the memory belongs to the bundle, not to the
  // process.
  EXPECT_EQ(second.platform->focus_memory().remembered_window(), 0u);
}

}  // namespace
}  // namespace cv::platform
