// A RemoteDesktop portal that tests set up: whether a start is consented to (or refused, or
// fails as told), whether the desktop ends the session, what a press answers, and a restore
// token to hand back. It records what it was asked, with the time of the clock it is given.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cv/platform/portal_keys.hpp"
#include "cv/rt/clock.hpp"

namespace cv::platform::fake {

class FakePortalKeys final : public PortalKeys {
 public:
  cv::expected<PortalSession, PortalError> start(const std::optional<std::string>& restore_token,
                                                 std::stop_token stop) override;
  cv::expected<void, PortalError> press(const std::array<KeyEvent, 4>& events) override;

  // Times in what it records are counted from `start` on `clock`.
  void use_clock(const rt::Clock& clock, rt::Clock::Instant start);
  // Back to a portal without a session whose starts are consented to.
  void reset();
  // The next starts that make a session end so (none: the user consents).
  void answer_starts(std::optional<PortalError> answer);
  // A consented start hands this token back.
  void hand_back(std::optional<std::string> token);
  // The desktop ends the session: the next start makes a new one.
  void end_session();
  // The next presses fail so; a Closed one ends the session.
  void fail_presses(std::optional<PortalError> failure);

  bool has_session() const;
  // "start at 0ms", "start with token abc at 0ms", "keys Shift+Insert at 290ms".
  std::vector<std::string> calls() const;
  // The events of every press that went out, in order.
  std::vector<KeyEvent> sent() const;

 private:
  std::string at() const;  // under mutex_

  mutable std::mutex mutex_;
  const rt::Clock* clock_ = nullptr;
  rt::Clock::Instant start_{};
  bool session_ = false;
  std::optional<PortalError> start_answer_;
  std::optional<std::string> token_back_;
  std::optional<PortalError> press_failure_;
  std::vector<std::string> calls_;
  std::vector<KeyEvent> sent_;
};

}  // namespace cv::platform::fake
