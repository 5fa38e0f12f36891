// The X11 backend against a real X server (run under Xvfb by the script).
#include "cv/platform/linux/x11_foreground_window.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "cv/platform/linux/platform.hpp"
#include "cv/platform/linux/x11_handles.hpp"

// Last: Xlib's macros (None among them) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace cv::platform::linux_desktop {
namespace {

// Plays the window manager: publishes _NET_ACTIVE_WINDOW on the root window.
class Desktop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display) << "no X display; run this program under Xvfb";
    root = DefaultRootWindow(display.get());
    // The window is never mapped, because the property only has to carry a valid id.
    window = XCreateSimpleWindow(display.get(), root, 0, 0, 10, 10, 0, 0, 0);
    active = XInternAtom(display.get(), "_NET_ACTIVE_WINDOW", False);
  }
  void TearDown() override {
    // gtest calls TearDown even after a fatal failure in SetUp, so a null display has to stop here
    // before any Xlib call uses it.
    if (!display) return;
    // The property belongs to the root window and would outlive this test's window, leaving the
    // next test a stale id.
    XDeleteProperty(display.get(), root, active);
    XDestroyWindow(display.get(), window);
    XSync(display.get(), False);
  }

  void publish(Atom type, int format, const void* data, int count) {
    // Xlib reads format 32 data as an array of C long, even where long has 64 bits, and format 16
    // data as short. The count is in items, not bytes.
    XChangeProperty(display.get(), root, active, type, format, PropModeReplace, static_cast<const unsigned char*>(data),
                    count);
    // Waits until the server has carried out the change, so a read over another connection finds
    // it.
    XSync(display.get(), False);
  }

  DisplayHandle display = open_display();
  ::Window root = 0;
  ::Window window = 0;
  Atom active = None;
};

TEST_F(Desktop, ReadsTheActiveWindowAndZeroForAnythingElse) {
  // One source serves all the cases, so an answer kept from an earlier case would fail a later
  // one.
  auto source = X11ForegroundWindow::open();
  ASSERT_TRUE(source);
  const long published = static_cast<long>(window);
  const short halves[] = {1, 2};
  struct Case {
    std::string name;
    std::optional<Atom> type;  // none: the property is absent
    int format;
    const void* data;
    int count;
    bool names_the_window;
  };
  // The cases change one thing at a time: the CARDINAL holds the very id that counts as a WINDOW,
  // and two 16-bit items fill the same four bytes as one 32-bit item, so neither the value nor the
  // size is enough.
  const Case cases[] = {
      {"the window manager names one window", XA_WINDOW, 32, &published, 1, true},
      {"no active window published", std::nullopt, 32, nullptr, 0, false},
      {"an empty property", XA_WINDOW, 32, &published, 0, false},
      {"a number instead of a window", XA_CARDINAL, 32, &published, 1, false},
      {"16-bit items", XA_WINDOW, 16, halves, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.type) {
      publish(*c.type, c.format, c.data, c.count);
    } else {
      XDeleteProperty(display.get(), root, active);
      XSync(display.get(), False);
    }
    EXPECT_EQ(source->foreground_window(), c.names_the_window ? window : 0u);
  }
}

TEST_F(Desktop, ProgramBundleRemembersTheActiveWindow) {
  const long published = static_cast<long>(window);
  publish(XA_WINDOW, 32, &published, 1);
  auto platform = make_platform();
  platform->focus_memory().remember_foreground_window();
  EXPECT_EQ(platform->focus_memory().remembered_window(), window);
}

TEST(NoDisplay, BundleStillWorksAndNamesNoWindow) {
  const char* saved = std::getenv("DISPLAY");
  // Copied before the variable is changed, since getenv's pointer may not survive that. The
  // optional keeps an unset DISPLAY apart from an empty one.
  const std::optional<std::string> display = saved ? std::optional<std::string>(saved) : std::nullopt;
  ::unsetenv("DISPLAY");
  EXPECT_FALSE(X11ForegroundWindow::open());
  auto platform = make_platform();
  platform->focus_memory().remember_foreground_window();
  EXPECT_EQ(platform->focus_memory().remembered_window(), 0u);
  // The checks above are EXPECTs, so a failure still reaches this restore and later tests in the
  // process find their display.
  if (display) ::setenv("DISPLAY", display->c_str(), 1);
  else ::unsetenv("DISPLAY");
}

}  // namespace
}  // namespace cv::platform::linux_desktop
