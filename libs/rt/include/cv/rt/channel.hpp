// Multi-producer, single-consumer channels between threads. Long-lived
// workers wait on their receiver with a deadline and are woken by a send.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include "cv/expected.hpp"
#include "cv/rt/clock.hpp"

namespace cv::rt {

enum class ChannelError {
  Empty,         // try_recv: nothing queued
  Full,          // try_send: a bounded channel has no room
  Timeout,       // recv_until: the deadline passed first
  Disconnected,  // receiving: every sender is gone and nothing is left; sending: the receiver is gone
};

constexpr std::string_view text(ChannelError error) {
  switch (error) {
    case ChannelError::Empty: return "receiving on an empty channel";
    case ChannelError::Full: return "sending on a full channel";
    case ChannelError::Timeout: return "timed out waiting on channel";
    case ChannelError::Disconnected: return "channel is disconnected";
  }
  return "";
}

namespace detail {

template <class T>
struct ChannelState {
  explicit ChannelState(std::size_t room) : capacity(room) {}

  bool full() const { return capacity != 0 && queue.size() >= capacity; }

  std::mutex mutex;
  std::condition_variable readable;
  std::condition_variable writable;
  std::deque<T> queue;
  const std::size_t capacity;  // 0: unbounded
  std::size_t senders = 1;
  bool receiver_alive = true;
};

}  // namespace detail

template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Sender(const Sender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    if (--state_->senders == 0) state_->readable.notify_all();
  }

  // Queues `value`; on a full bounded channel, waits for room first.
  cv::expected<void, ChannelError> send(T value) const { return push(std::move(value), true); }
  // Queues `value` without ever waiting.
  cv::expected<void, ChannelError> try_send(T value) const { return push(std::move(value), false); }

 private:
  cv::expected<void, ChannelError> push(T value, bool wait_for_room) const {
    if (!state_) return cv::unexpected(ChannelError::Disconnected);
    std::unique_lock lock(state_->mutex);
    if (wait_for_room) state_->writable.wait(lock, [&] { return !state_->receiver_alive || !state_->full(); });
    if (!state_->receiver_alive) return cv::unexpected(ChannelError::Disconnected);
    if (state_->full()) return cv::unexpected(ChannelError::Full);
    state_->queue.push_back(std::move(value));
    state_->readable.notify_one();
    return {};
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Receiver() {
    if (!state_) return;
    std::deque<T> dropped;  // destroyed after the lock is released
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    dropped.swap(state_->queue);
    state_->writable.notify_all();
  }

  // Waits for the next value. Values already queued are still received after
  // the last sender is gone.
  cv::expected<T, ChannelError> recv() {
    return pop(ChannelError::Empty, [this](auto& lock, auto ready) { state_->readable.wait(lock, ready); });
  }

  cv::expected<T, ChannelError> try_recv() {
    return pop(ChannelError::Empty, [](auto&, auto) {});
  }

  cv::expected<T, ChannelError> recv_until(std::chrono::steady_clock::time_point deadline) {
    return pop(ChannelError::Timeout,
               [&](auto& lock, auto ready) { state_->readable.wait_until(lock, deadline, ready); });
  }

  // The same on `clock`'s time, so a worker handed a ManualClock waits until
  // the test moves that clock past the deadline (or a value comes).
  cv::expected<T, ChannelError> recv_until(Clock& clock, Clock::Instant deadline) {
    if (!state_) return cv::unexpected(ChannelError::Disconnected);
    // Each jump wakes the wait to look at the time again. Subscribed before the
    // lock is taken and dropped after it is released: a jump holds the clock's
    // lock while it takes ours.
    const Clock::Subscription jumps = clock.on_jump([state = state_] {
      std::lock_guard lock(state->mutex);
      state->readable.notify_all();
    });
    return pop(ChannelError::Timeout, [&](auto& lock, auto ready) {
      while (!ready() && clock.now() < deadline) clock.wait_until(state_->readable, lock, deadline);
    });
  }

  template <class Rep, class Period>
  cv::expected<T, ChannelError> recv_timeout(std::chrono::duration<Rep, Period> timeout) {
    return recv_until(std::chrono::steady_clock::now() + timeout);
  }

 private:
  // `wait(lock, ready)` waits as long as its caller wants for `ready()`;
  // `nothing` is the answer when it stopped with nothing queued and a
  // sender still there.
  template <class Wait>
  cv::expected<T, ChannelError> pop(ChannelError nothing, Wait wait) {
    if (!state_) return cv::unexpected(ChannelError::Disconnected);
    std::unique_lock lock(state_->mutex);
    wait(lock, [this] { return !state_->queue.empty() || state_->senders == 0; });
    if (state_->queue.empty()) return cv::unexpected(state_->senders == 0 ? ChannelError::Disconnected : nothing);
    T value = std::move(state_->queue.front());
    state_->queue.pop_front();
    state_->writable.notify_one();
    return value;
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

// A channel whose senders never wait.
template <class T>
std::pair<Sender<T>, Receiver<T>> channel() {
  auto state = std::make_shared<detail::ChannelState<T>>(0);
  return {Sender<T>(state), Receiver<T>(state)};
}

// A channel that holds at most `capacity` (at least 1) values.
template <class T>
std::pair<Sender<T>, Receiver<T>> bounded_channel(std::size_t capacity) {
  auto state = std::make_shared<detail::ChannelState<T>>(capacity == 0 ? 1 : capacity);
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace cv::rt
