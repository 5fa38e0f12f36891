// The Wayland clipboard against a real compositor: KWin in a headless KDE
// session of the test's own (tests/wayland/run_in_kde.py), with native
// copies made by wl-copy while no X window has the focus, which KWin does
// not hand to X clients.
#include "cv/platform/linux/wayland_clipboard.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "cv/platform/clipboard_reader.hpp"
#include "cv/platform/clipboard_watcher.hpp"
#include "cv/platform/clipboard_writer.hpp"
#include "cv/platform/linux/x11_clipboard.hpp"
#include "cv/testing/wait.hpp"

namespace cv::platform::linux_desktop {
namespace {

using cv::testing::eventually;

// What each change read as: its text, or why it gave none.
struct Recorder {
  // Reads once for each new sequence number; a call that finds the number unmoved records nothing,
  // so the length of `reads` counts changes. The number is taken before the read, so a copy that
  // arrives during it still differs on the next call.
  void operator()(ClipboardWatch& watch) {
    const std::uint32_t now = watch.clipboard.sequence_number();
    if (now == watch.last_sequence) return;
    watch.last_sequence = now;
    const ClipRead content = read_clipboard(watch.clipboard, watch.formats);
    // Locked only after the read, so a slow source does not block a test that is polling seen().
    std::lock_guard lock(mutex);
    if (!content) reads.push_back("skipped: " + std::string(name(content.error())));
    else if (const auto* text = std::get_if<ClipText>(&*content)) reads.push_back(text->text);
    else reads.push_back("another kind");
  }
  // Returns a copy made under the lock, because the handler may append while a test compares the
  // list.
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex);
    return reads;
  }
  std::mutex mutex;
  std::vector<std::string> reads;
};

// A copy of a native program; wl-copy goes on serving it in the background.
void wl_copy(const std::string& arguments) {
  // The string goes through a shell, so callers quote their texts themselves. A failed ASSERT
  // returns from this helper alone; the calling test goes on and fails at its next wait.
  ASSERT_EQ(std::system(("wl-copy " + arguments + " </dev/null >/dev/null 2>&1").c_str()), 0) << arguments;
}

// The text on the clipboard as another native program pastes it.
std::string wl_paste() {
  // Stays empty when wl-paste cannot be started or has nothing to paste. The --no-newline option
  // keeps it from adding a line end, so the result compares byte for byte.
  std::string text;
  if (FILE* paste = ::popen("wl-paste --no-newline 2>/dev/null", "r")) {
    char buffer[256];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, paste)) > 0;) text.append(buffer, got);
    ::pclose(paste);
  }
  return text;
}

// Gives each test a clipboard opened on its own, with the X11 clipboard handed in underneath, and
// skips the tests where no Wayland session is running.
class WaylandClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("WAYLAND_DISPLAY") == nullptr) GTEST_SKIP() << "no Wayland session";
    clipboard = open_wayland_clipboard(open_x11_clipboard());
    // A null clipboard ends the test here, before its body would dereference it.
    ASSERT_NE(clipboard, nullptr) << "KWin offers data-control";
  }
  std::string text_on_clipboard() {
    // Registers the formats on each call, so it also works after a test has replaced `clipboard`.
    // A skipped read and a read of another kind both come back as an empty string.
    const ClipRead read = read_clipboard(*clipboard, register_clipboard_formats(*clipboard));
    return read && std::holds_alternative<ClipText>(*read) ? std::get<ClipText>(*read).text : std::string();
  }
  std::shared_ptr<ClipboardService> clipboard;
};

TEST_F(WaylandClipboardTest, NativeCopiesAreHeardAndReadInOrderAndMarkedOnesSkipped) {
  // The "--" ends wl-copy's options, so what follows is taken as the text.
  wl_copy("-- 'there before'");
  ASSERT_TRUE(eventually([] { return wl_paste() == "there before"; }));
  // Opened again now that a selection exists: the fixture's clipboard was connected before the
  // copy, and this test is about a selection that is older than the connection.
  clipboard = open_wayland_clipboard(open_x11_clipboard());
  ASSERT_EQ(text_on_clipboard(), "there before") << "the selection there is at the start";
  auto state = std::make_shared<SharedWatcherState>();
  auto recorder = std::make_shared<Recorder>();
  const ClipboardWatcher watcher = start_clipboard_watcher(
      clipboard, [recorder](ClipboardWatch& w) { (*recorder)(w); }, state);
  EXPECT_EQ(watcher.backend(), "wayland");
  // A copy made before the watcher runs could count as having been there already and would never
  // be recorded, so the test waits for Running first.
  ASSERT_TRUE(eventually([&] { return state->get().status == WatcherStatus::Running; }));

  std::vector<std::string> expected;
  for (const std::string text : {"first native copy", "second, caf\xC3\xA9", "third"}) {
    wl_copy("-- '" + text + "'");
    expected.push_back(text);
    // Each copy has to be recorded before the next is made; two in quick succession could be seen
    // as one change, and the count would never reach the expected one.
    ASSERT_TRUE(eventually([&] { return recorder->seen().size() == expected.size(); })) << text;
  }
  EXPECT_EQ(recorder->seen(), expected) << "what was there before is no change";

  // A password manager's hint, offered by itself under its Wayland type.
  wl_copy("--type x-kde-passwordManagerHint secret");
  // The marker is the sole type on offer and its content is "secret", so the read fails with
  // Marked and the recorder notes the reason instead of a text.
  expected.push_back("skipped: Marked");
  ASSERT_TRUE(eventually([&] { return recorder->seen().size() == expected.size(); }));
  EXPECT_EQ(recorder->seen(), expected);
  EXPECT_FALSE(clipboard->owned_by_this_program());
  EXPECT_EQ(clipboard->owner_image_path(), std::nullopt) << "Wayland does not say who copied";
}

TEST_F(WaylandClipboardTest, AClearedClipboardReadsAsEmpty) {
  auto state = std::make_shared<SharedWatcherState>();
  auto recorder = std::make_shared<Recorder>();
  const ClipboardWatcher watcher = start_clipboard_watcher(
      clipboard, [recorder](ClipboardWatch& w) { (*recorder)(w); }, state);
  ASSERT_TRUE(eventually([&] { return state->get().status == WatcherStatus::Running; }));
  wl_copy("-- 'to be cleared'");
  ASSERT_TRUE(eventually([&] { return text_on_clipboard() == "to be cleared"; }));
  wl_copy("--clear");
  // Two records: the text, then the clear, which is a change of its own whose read finds nothing.
  ASSERT_TRUE(eventually([&] { return recorder->seen().size() == 2; }));
  EXPECT_EQ(recorder->seen(), (std::vector<std::string>{"to be cleared", "skipped: Empty"}));
}

// Last: it ends the session's compositor.
TEST_F(WaylandClipboardTest, TheCompositorGoingAwayEndsTheListenerAndNothingElse) {
  const char* kwin = std::getenv("CV_KWIN_PID");
  // Checked before use, as atoi must not be given a null pointer.
  ASSERT_NE(kwin, nullptr) << "run_in_kde.py names the compositor";
  auto state = std::make_shared<SharedWatcherState>();
  auto recorder = std::make_shared<Recorder>();
  const ClipboardWatcher watcher = start_clipboard_watcher(
      clipboard, [recorder](ClipboardWatch& w) { (*recorder)(w); }, state);
  ASSERT_TRUE(eventually([&] { return state->get().status == WatcherStatus::Running; }));
  wl_copy("-- 'the last copy'");
  // Shows that the watcher is working before the compositor is killed, so the later Unavailable
  // comes from the kill and not from a watcher that never listened.
  ASSERT_TRUE(eventually([&] { return recorder->seen() == std::vector<std::string>{"the last copy"}; }));
  // SIGKILL cannot be caught, so the compositor gets no chance to take leave of its clients; they
  // just find the connection gone.
  ASSERT_EQ(::kill(std::atoi(kwin), SIGKILL), 0);
  ASSERT_TRUE(eventually([&] { return state->get().status == WatcherStatus::Unavailable; }));
  EXPECT_EQ(state->get().detail, kCannotListen);
  // Reads and writes after it answer at once, and the process goes on.
  const auto asked = std::chrono::steady_clock::now();
  // A lost compositor reads the same as a cleared clipboard: Empty, and not NoAnswer.
  EXPECT_EQ(read_clipboard(*clipboard, register_clipboard_formats(*clipboard)), cv::unexpected(ClipSkip::Empty));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1)) << "no source is waited for";
  (void)write_clipboard_text(*clipboard, "after the compositor");
  // The result of the write is ignored because either outcome will do; what matters is that the
  // program does not claim to own a clipboard that is gone.
  EXPECT_FALSE(clipboard->owned_by_this_program());
}

}  // namespace
}  // namespace cv::platform::linux_desktop
