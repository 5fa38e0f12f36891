/*
 * Plays a remote desktop portal with at most one session: start opens it, press needs it, and
 * end_session or a press failing as Closed ends it. Answers set in advance persist until they are
 * replaced or reset. Calls are logged with their time, while sent() holds just the events of
 * presses that succeeded.
 */
#include "cv/platform/fake/portal_keys.hpp"

namespace cv::platform::fake {

std::string FakePortalKeys::at() const {
  const auto since = clock_ ? clock_->now() - start_ : rt::Clock::Duration{};
  return " at " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(since).count()) + "ms";
}

cv::expected<PortalSession, PortalError> FakePortalKeys::start(const std::optional<std::string>& restore_token,
                                                               std::stop_token) {
  std::lock_guard lock(mutex_);
  // An open session is answered with a default PortalSession and no log line, so calls() counts
  // real starts; start_answer_ is not consulted either.
  if (session_) return PortalSession{};
  calls_.push_back("start" + (restore_token ? " with token " + *restore_token : std::string()) + at());
  if (start_answer_) return cv::unexpected(*start_answer_);
  session_ = true;
  return PortalSession{true, token_back_};
}

cv::expected<void, PortalError> FakePortalKeys::press(const std::array<KeyEvent, 4>& events) {
  std::lock_guard lock(mutex_);
  // A press without a session is refused before it is logged, unlike one refused by
  // press_failure_, which does appear in calls().
  if (!session_) return cv::unexpected(PortalError{PortalRefusal::Closed, {}});
  calls_.push_back(std::string("keys ") + (events[0].key == Key::Shift ? "Shift+Insert" : "Ctrl+V") + at());
  if (press_failure_) {
    // Closed also drops the session, so the next press is refused above until start runs again.
    // Other failures leave it open.
    if (press_failure_->kind == PortalRefusal::Closed) session_ = false;
    return cv::unexpected(*press_failure_);
  }
  sent_.insert(sent_.end(), events.begin(), events.end());
  return {};
}

void FakePortalKeys::use_clock(const rt::Clock& clock, rt::Clock::Instant start) {
  std::lock_guard lock(mutex_);
  clock_ = &clock;
  start_ = start;
}

void FakePortalKeys::reset() {
  std::lock_guard lock(mutex_);
  clock_ = nullptr;
  start_ = {};
  session_ = false;
  start_answer_.reset();
  token_back_.reset();
  press_failure_.reset();
  calls_.clear();
  sent_.clear();
}

void FakePortalKeys::answer_starts(std::optional<PortalError> answer) {
  std::lock_guard lock(mutex_);
  start_answer_ = std::move(answer);
}

void FakePortalKeys::hand_back(std::optional<std::string> token) {
  std::lock_guard lock(mutex_);
  token_back_ = std::move(token);
}

void FakePortalKeys::end_session() {
  std::lock_guard lock(mutex_);
  session_ = false;
}

void FakePortalKeys::fail_presses(std::optional<PortalError> failure) {
  std::lock_guard lock(mutex_);
  press_failure_ = std::move(failure);
}

bool FakePortalKeys::has_session() const {
  std::lock_guard lock(mutex_);
  return session_;
}

std::vector<std::string> FakePortalKeys::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<KeyEvent> FakePortalKeys::sent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

}  // namespace cv::platform::fake
