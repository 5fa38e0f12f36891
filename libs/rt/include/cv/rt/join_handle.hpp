// JoinHandle<T>: the result of a spawned task or blocking job, to wait for
// from a thread (get, wait_for) or to co_await from a task. Dropping the
// handle leaves the work running.
#pragma once

#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <memory>
#include <mutex>
#include <optional>

#include "cv/expected.hpp"
#include "cv/rt/detail/core.hpp"
#include "cv/rt/join_error.hpp"

namespace cv::rt {
namespace detail {

// The finishing of one task or job: who waits for it and whether it is done.
class Completion {
 public:
  explicit Completion(TaskId id) noexcept : id_(id) {}
  Completion(const Completion&) = delete;
  Completion& operator=(const Completion&) = delete;

  TaskId id() const noexcept { return id_; }
  bool is_finished() const;
  void wait() const;
  bool wait_until(std::chrono::steady_clock::time_point deadline) const;
  // Makes `next` the task resumed when this finishes; false (and nothing
  // kept) when it already has.
  bool park(Resumption next);

 protected:
  // Runs `store` and wakes every waiter, unless this already finished: the
  // first result stands.
  template <class Store>
  void finish_with(Store store) {
    Resumption waiter;
    {
      std::lock_guard lock(mutex_);
      if (finished_) return;
      store();
      finished_ = true;
      waiter = std::exchange(waiter_, {});
    }
    woken_.notify_all();
    if (waiter.leaf) resume_later(std::move(waiter));
  }

  mutable std::mutex mutex_;

 private:
  const TaskId id_;
  mutable std::condition_variable woken_;
  bool finished_ = false;
  Resumption waiter_;
};

template <class T>
class JoinState final : public Completion {
 public:
  using Completion::Completion;

  void finish(cv::expected<T, JoinError> result) {
    finish_with([&] { result_.emplace(std::move(result)); });
  }
  // The result, once finished; it can be taken once.
  cv::expected<T, JoinError> take() {
    std::lock_guard lock(mutex_);
    return std::move(*result_);
  }

 private:
  std::optional<cv::expected<T, JoinError>> result_;
};

}  // namespace detail

template <class T>
class JoinHandle {
 public:
  using Result = cv::expected<T, JoinError>;

  explicit JoinHandle(std::shared_ptr<detail::JoinState<T>> state) : state_(std::move(state)) {}
  // One owner: the result can be taken once.
  JoinHandle(const JoinHandle&) = delete;
  JoinHandle& operator=(const JoinHandle&) = delete;
  JoinHandle(JoinHandle&&) noexcept = default;
  JoinHandle& operator=(JoinHandle&&) noexcept = default;

  TaskId id() const noexcept { return state_->id(); }
  bool is_finished() const { return state_->is_finished(); }
  // True when it finished before `deadline`.
  bool wait_until(std::chrono::steady_clock::time_point deadline) const { return state_->wait_until(deadline); }
  template <class Rep, class Period>
  bool wait_for(std::chrono::duration<Rep, Period> timeout) const {
    return wait_until(std::chrono::steady_clock::now() + timeout);
  }
  // Blocks the calling thread until the result is there. Never call it (nor
  // wait_until, wait_for) on a worker of the run time, where an assertion
  // stops it: a task co_awaits the handle instead.
  Result get() {
    state_->wait();
    return state_->take();
  }

  auto operator co_await() const noexcept {
    struct Awaiter {
      std::shared_ptr<detail::JoinState<T>> state;
      bool await_ready() const { return state->is_finished(); }
      bool await_suspend(std::coroutine_handle<> leaf) const {
        // A local reference: once parked, the task may go on elsewhere and
        // destroy this awaiter before park() has returned.
        const auto keep = state;
        return keep->park(detail::suspend_current(leaf));
      }
      Result await_resume() const { return state->take(); }
    };
    return Awaiter{state_};
  }

 private:
  std::shared_ptr<detail::JoinState<T>> state_;
};

}  // namespace cv::rt
