// A desktop for paste-back that tests set up: which windows exist, how long
// a raise takes to bring one to the front (or that it never does), modifier
// keys held for a while, and how many key events it takes. It records what
// it was asked, with the time of the clock it is given.
#pragma once

#include <array>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cv/platform/paste.hpp"
#include "cv/rt/clock.hpp"

namespace cv::platform::fake {

class FakePaste final : public PasteService {
 public:
  std::string_view backend() const override { return "fake"; }
  bool is_window(WindowHandle window) override;
  void raise(WindowHandle window) override;
  WindowHandle foreground_window() override;
  bool held(const Modifiers& which) override;
  int send(const std::array<KeyEvent, 4>& events) override;
  bool is_terminal(WindowHandle window) override;

  // Times in what it records are counted from `start` on `clock`; without a
  // clock every raise takes effect at once.
  void use_clock(const rt::Clock& clock, rt::Clock::Instant start);
  // Back to a desktop without windows or records, whose raises take effect at once.
  void reset();
  void add_window(WindowHandle window);
  // A window of a terminal.
  void add_terminal(WindowHandle window);
  void close_window(WindowHandle window);
  // A raise makes its window the active one this long after it was asked
  // for; none: never.
  void raise_takes(std::optional<rt::Clock::Duration> delay);
  // The modifiers count as held until this long after start.
  void hold_modifiers_until(rt::Clock::Duration since_start);
  // The desktop takes only this many of the events of a send.
  void accept_events(int count);

  // "raise 7 at 120ms", "keys Shift+Insert at 160ms"; looks at the active
  // window and at modifiers are not recorded.
  std::vector<std::string> calls() const;
  // The events of every send, in order.
  std::vector<KeyEvent> sent() const;

 private:
  rt::Clock::Duration elapsed() const;  // under mutex_

  mutable std::mutex mutex_;
  const rt::Clock* clock_ = nullptr;
  rt::Clock::Instant start_{};
  std::set<WindowHandle> windows_;
  std::set<WindowHandle> terminals_;
  WindowHandle active_ = 0;
  WindowHandle raised_ = 0;
  rt::Clock::Duration raised_at_{};
  std::optional<rt::Clock::Duration> raise_delay_ = rt::Clock::Duration::zero();
  rt::Clock::Duration modifiers_until_{};
  int accepted_events_ = 4;
  std::vector<std::string> calls_;
  std::vector<KeyEvent> sent_;
};

}  // namespace cv::platform::fake
