#include "cv/platform/focus.hpp"

#include <gtest/gtest.h>

#include "fake/fake_focus.hpp"

namespace cv::platform {
namespace {

TEST(FocusMemory, KeepsTheLaterWindowAndZeroWithoutASource) {
  set_foreground_window_source(nullptr);
  remember_foreground_window();
  EXPECT_EQ(remembered_window(), 0u);

  auto fake = std::make_shared<fake::FakeForegroundWindow>();
  set_foreground_window_source(fake);
  fake->current = 0x2a00007;
  remember_foreground_window();
  fake->current = 0x3c00001;
  EXPECT_EQ(remembered_window(), 0x2a00007u);  // only remembering reads the desktop
  remember_foreground_window();
  EXPECT_EQ(remembered_window(), 0x3c00001u);
  set_foreground_window_source(nullptr);
}

}  // namespace
}  // namespace cv::platform
