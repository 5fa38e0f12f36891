#include "cv/platform/clipboard_watcher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "cv/platform/fake/clipboard.hpp"
#include "cv/platform/utf16.hpp"
#include "cv/testing/wait.hpp"

namespace cv::platform {
namespace {

using namespace std::chrono_literals;
using cv::testing::eventually;
using fake::FakeClipboard;

// Records what each change reads, as the capture will: a sequence number
// seen before is no change.
struct Recorder {
  void operator()(ClipboardWatch& watch) {
    const std::uint32_t now = watch.clipboard.sequence_number();
    std::unique_lock lock(mutex);
    ++calls;
    if (now == watch.last_sequence) return;
    watch.last_sequence = now;
    lock.unlock();
    auto content = read_clipboard(watch.clipboard, watch.formats);
    lock.lock();
    if (content) reads.push_back(std::get<ClipText>(*content).text);
  }
  std::vector<std::string> read_texts() {
    std::lock_guard lock(mutex);
    return reads;
  }

  std::mutex mutex;
  int calls = 0;
  std::vector<std::string> reads;
};

FakeClipboard::Blocks text(std::u16string_view units) { return {{kUnicodeTextFormat, utf16_bytes_nul(units)}}; }

TEST(ClipboardWatcher, ContentPresentAtStartIsNoChangeAndLaterCopiesAreRead) {
  auto clipboard = std::make_shared<FakeClipboard>();
  clipboard->set_content(text(u"before"));
  auto state = std::make_shared<SharedWatcherState>();
  auto recorder = std::make_shared<Recorder>();
  const ClipboardWatcher watcher = start_clipboard_watcher(
      clipboard, [recorder](ClipboardWatch& w) { (*recorder)(w); }, state);
  EXPECT_EQ(watcher.backend(), "fake");
  ASSERT_TRUE(eventually([&] { return state->get().status == WatcherStatus::Running; }));
  // The notification of the content before start was queued already; it finds nothing new.
  clipboard->set_content(text(u"first"));
  ASSERT_TRUE(eventually([&] { return recorder->read_texts().size() == 1; }));
  EXPECT_EQ(recorder->read_texts(), std::vector<std::string>{"first"});
  clipboard->end_notifications();
  ASSERT_TRUE(eventually([&] { return state->get().status == WatcherStatus::Unavailable; }));
}

TEST(ClipboardWatcher, ChangesDuringACaptureComeAsOneCallThatReadsTheNewest) {
  auto clipboard = std::make_shared<FakeClipboard>();
  auto state = std::make_shared<SharedWatcherState>();
  std::mutex gate;
  std::unique_lock closed(gate);
  auto recorder = std::make_shared<Recorder>();
  std::atomic<int> calls{0};
  const ClipboardWatcher watcher = start_clipboard_watcher(
      clipboard,
      [&, recorder](ClipboardWatch& w) {
        if (calls++ == 0) std::lock_guard wait(gate);  // the first capture is slow
        (*recorder)(w);
      },
      state);
  ASSERT_TRUE(eventually([&] { return state->get().status == WatcherStatus::Running; }));
  clipboard->set_content(text(u"one"));
  ASSERT_TRUE(eventually([&] { return calls == 1; }));
  clipboard->set_content(text(u"two"));
  clipboard->set_content(text(u"three"));
  closed.unlock();
  // The slow capture read what was there when it got to read; the call for
  // the changes queued meanwhile finds the sequence number it already saw.
  ASSERT_TRUE(eventually([&] { return calls == 2; }));
  EXPECT_EQ(recorder->read_texts(), std::vector<std::string>{"three"});
  // The listener delivers what is queued before its end: once the watcher has
  // stopped, every call it was going to make has been made.
  clipboard->end_notifications();
  ASSERT_TRUE(eventually([&] { return state->get().status == WatcherStatus::Unavailable; }));
  EXPECT_EQ(calls, 2) << "calls until the watcher stopped";
}

TEST(ClipboardWatcher, StopEndsTheListenerAndJoinsTheThreadWhenEverItComes) {
  struct Case {
    std::string name;
    bool wait_until_running;
  };
  const Case cases[] = {
      {"stopped before the thread listens", false},
      {"stopped while it listens", true},
  };
  for (const auto& c : cases) {
    auto clipboard = std::make_shared<FakeClipboard>();
    auto state = std::make_shared<SharedWatcherState>();
    auto calls = std::make_shared<std::atomic<int>>(0);
    ClipboardWatcher watcher = start_clipboard_watcher(
        clipboard, [calls](ClipboardWatch&) { ++*calls; }, state);
    if (c.wait_until_running) {
      ASSERT_TRUE(eventually([&] { return state->get().status == WatcherStatus::Running; })) << c.name;
    }
    watcher.stop();
    // Joined: the thread has said its last word, and no change reaches the capture any more.
    const WatcherState last = state->get();
    EXPECT_TRUE(last.status == WatcherStatus::Unavailable) << c.name << ": " << text(last.status);
    clipboard->set_content(text(u"after the stop"));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(*calls, 0) << c.name;
    watcher.stop();  // a second stop does nothing
  }
}

TEST(ClipboardWatcher, StatusSaysWhenNothingListens) {
  struct Case {
    std::string name;
    std::function<void(FakeClipboard&)> fault;
  };
  const Case cases[] = {
      {"the listener cannot be set up", [](FakeClipboard& c) { c.refuse_listening(); }},
      {"the notifications end", [](FakeClipboard& c) { c.end_notifications(); }},
  };
  for (const auto& c : cases) {
    auto clipboard = std::make_shared<FakeClipboard>();
    c.fault(*clipboard);
    auto state = std::make_shared<SharedWatcherState>();
    EXPECT_EQ(state->get(), WatcherState{}) << "starting until the thread has set up";
    const ClipboardWatcher watcher = start_clipboard_watcher(
        clipboard, [](ClipboardWatch&) {}, state);
    ASSERT_TRUE(eventually([&] { return state->get().status == WatcherStatus::Unavailable; })) << c.name;
    EXPECT_EQ(state->get(), (WatcherState{WatcherStatus::Unavailable, "could not listen to the clipboard"})) << c.name;
  }
  EXPECT_EQ(text(WatcherStatus::Starting), "starting");
  EXPECT_EQ(text(WatcherStatus::Running), "running");
  EXPECT_EQ(text(WatcherStatus::Retrying), "retrying");
  EXPECT_EQ(text(WatcherStatus::Unavailable), "unavailable");
}

}  // namespace
}  // namespace cv::platform
