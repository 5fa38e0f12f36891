/*
 * Simulates the desktop a paste goes to, with windows, focus and held modifiers that depend on a
 * clock handed in through use_clock. Nothing runs in the background: queries compare the elapsed
 * time with stored moments, so a raised window comes forward only when foreground_window is next
 * asked. One mutex guards the state, and raise and send also log a timed line that calls()
 * returns.
 */
#include "cv/platform/fake/paste.hpp"

namespace cv::platform::fake {

namespace {

std::string ms_text(rt::Clock::Duration d) {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) + "ms";
}

}  // namespace

// Takes no lock, so the caller must already hold mutex_. Without a clock the time stays zero and
// log lines end in "0ms".
rt::Clock::Duration FakePaste::elapsed() const { return clock_ ? clock_->now() - start_ : rt::Clock::Duration{}; }

bool FakePaste::is_window(WindowHandle window) {
  std::lock_guard lock(mutex_);
  return windows_.contains(window);
}

void FakePaste::raise(WindowHandle window) {
  std::lock_guard lock(mutex_);
  raised_ = window;
  raised_at_ = elapsed();
  calls_.push_back("raise " + std::to_string(window) + " at " + ms_text(raised_at_));
}

WindowHandle FakePaste::foreground_window() {
  std::lock_guard lock(mutex_);
  // The delay is applied here rather than in raise, so a later raise_takes still affects a pending
  // raise. Raised at 100ms with a 50ms delay, a window is in front for queries from 150ms on; with
  // an empty delay, or a window not in windows_, the former one stays.
  if (raised_ != 0 && raise_delay_ && elapsed() >= raised_at_ + *raise_delay_ && windows_.contains(raised_))
    active_ = raised_;
  return active_;
}

bool FakePaste::held(const Modifiers&) {
  std::lock_guard lock(mutex_);
  return elapsed() < modifiers_until_;
}

int FakePaste::send(const std::array<KeyEvent, 4>& events) {
  std::lock_guard lock(mutex_);
  const bool shift = events[0].key == Key::Shift;
  calls_.push_back(std::string("keys ") + (shift ? "Shift+Insert" : "Ctrl+V") + " at " + ms_text(elapsed()));
  // A limit of 2 keeps the first two events and returns 2. The call is logged above even when no
  // event is taken.
  const int taken = std::min(accepted_events_, 4);
  for (int i = 0; i < taken; ++i) sent_.push_back(events[static_cast<std::size_t>(i)]);
  return taken;
}

void FakePaste::use_clock(const rt::Clock& clock, rt::Clock::Instant start) {
  std::lock_guard lock(mutex_);
  clock_ = &clock;
  start_ = start;
}

void FakePaste::reset() {
  std::lock_guard lock(mutex_);
  clock_ = nullptr;
  start_ = {};
  windows_.clear();
  terminals_.clear();
  active_ = raised_ = 0;
  raised_at_ = {};
  // Zero lets a raise succeed at the next query, whereas an empty delay would mean it never does.
  raise_delay_ = rt::Clock::Duration::zero();
  modifiers_until_ = {};
  accepted_events_ = 4;
  calls_.clear();
  sent_.clear();
}

void FakePaste::add_window(WindowHandle window) {
  std::lock_guard lock(mutex_);
  windows_.insert(window);
}

void FakePaste::add_terminal(WindowHandle window) {
  std::lock_guard lock(mutex_);
  windows_.insert(window);
  terminals_.insert(window);
}

bool FakePaste::is_terminal(WindowHandle window) {
  std::lock_guard lock(mutex_);
  return terminals_.contains(window);
}

void FakePaste::close_window(WindowHandle window) {
  std::lock_guard lock(mutex_);
  windows_.erase(window);
  if (active_ == window) active_ = 0;
}

void FakePaste::raise_takes(std::optional<rt::Clock::Duration> delay) {
  std::lock_guard lock(mutex_);
  raise_delay_ = delay;
}

void FakePaste::hold_modifiers_until(rt::Clock::Duration since_start) {
  std::lock_guard lock(mutex_);
  modifiers_until_ = since_start;
}

void FakePaste::accept_events(int count) {
  std::lock_guard lock(mutex_);
  accepted_events_ = count;
}

std::vector<std::string> FakePaste::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<KeyEvent> FakePaste::sent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

}  // namespace cv::platform::fake
