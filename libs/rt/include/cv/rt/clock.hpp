// The time the run time's timers follow. Production code uses the steady
// clock; tests hand the run time a ManualClock and move it on by hand, so a
// ten-second sleep costs them no real time.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace cv::rt {

class Clock {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;

  // Stops the calls of one on_jump callback when dropped.
  class Subscription {
   public:
    Subscription() = default;
    explicit Subscription(std::function<void()> unsubscribe) : unsubscribe_(std::move(unsubscribe)) {}
    Subscription(Subscription&& other) noexcept : unsubscribe_(std::exchange(other.unsubscribe_, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept {
      if (this != &other) {
        reset();
        unsubscribe_ = std::exchange(other.unsubscribe_, nullptr);
      }
      return *this;
    }
    ~Subscription() { reset(); }

   private:
    void reset() {
      if (unsubscribe_) std::exchange(unsubscribe_, nullptr)();
    }
    std::function<void()> unsubscribe_;
  };

  virtual ~Clock() = default;
  virtual Instant now() const = 0;
  // Blocks on `wake`, whose mutex `lock` holds, until it is notified or until
  // now() may have reached `deadline`.
  virtual void wait_until(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                          Instant deadline) const = 0;
  // Calls `on_jump` after every jump of the clock. A clock that moves by
  // itself never jumps and never calls it.
  virtual Subscription on_jump(std::function<void()> on_jump) {
    (void)on_jump;
    return {};
  }
};

class SteadyClock final : public Clock {
 public:
  Instant now() const override { return std::chrono::steady_clock::now(); }
  void wait_until(std::condition_variable& wake, std::unique_lock<std::mutex>& lock, Instant deadline) const override {
    wake.wait_until(lock, deadline);
  }
};

// A clock that stands still until advance() moves it.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(Instant start = Instant{}) : now_(start.time_since_epoch().count()) {}

  Instant now() const override { return Instant(Duration(now_.load())); }
  // Time passes only by advance(), whose jump callback notifies `wake`.
  void wait_until(std::condition_variable& wake, std::unique_lock<std::mutex>& lock, Instant deadline) const override {
    waited_for_.store(deadline.time_since_epoch().count());
    wake.wait(lock);
    waited_for_.store(kNotWaiting);
  }
  Subscription on_jump(std::function<void()> on_jump) override;
  void advance(Duration by);
  // The moment a waiter of wait_until (the run time's timer thread) waits
  // for while it waits, else none. Tests step a task through its sleeps by
  // advancing to each moment that lies ahead of now.
  std::optional<Instant> awaited() const {
    const auto rep = waited_for_.load();
    if (rep == kNotWaiting) return std::nullopt;
    return Instant(Duration(rep));
  }

 private:
  static constexpr Duration::rep kNotWaiting = std::numeric_limits<Duration::rep>::min();
  mutable std::atomic<Duration::rep> waited_for_{kNotWaiting};
  // Read without the lock: a waiter reads the time while holding its own
  // mutex, which the jump callbacks take while this clock's lock is held.
  std::atomic<Duration::rep> now_;
  std::mutex listeners_mutex_;
  std::map<std::uint64_t, std::function<void()>> listeners_;
  std::uint64_t next_listener_ = 0;
};

}  // namespace cv::rt
