// Task<T>: an asynchronous routine. It starts when awaited, or when the
// run time spawns it, and hands its result or exception to its awaiter:
//
//   rt::Task<int> answer(rt::Runtime& runtime) {
//     auto sum = co_await runtime.spawn_blocking([] { return slow_sum(); });
//     co_return sum ? *sum : -1;
//   }
#pragma once

#include <atomic>
#include <coroutine>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace cv::rt {

template <class T = void>
class Task;

namespace detail {

struct TaskPromiseBase {
  // The awaiter's coroutine, resumed when this one ends.
  std::coroutine_handle<> continuation;
  std::exception_ptr error;
  // Set by the first of "this task ended" and "its awaiter has suspended";
  // the second one to get there goes on with the awaiter.
  std::atomic<bool> one_side_done{false};

  // When the task ends while its awaiter is still starting it, the awaiter
  // simply goes on; otherwise the task resumes it from here. Unlike handing
  // the awaiter over as the next coroutine to run, this keeps the stack flat
  // in unoptimised builds, where a loop of awaits that end at once would
  // otherwise nest one call deeper per await.
  struct FinalAwaiter {
    bool await_ready() const noexcept { return false; }
    template <class Promise>
    void await_suspend(std::coroutine_handle<Promise> done) const noexcept {
      TaskPromiseBase& promise = done.promise();
      if (promise.one_side_done.exchange(true, std::memory_order_acq_rel)) promise.continuation.resume();
    }
    void await_resume() const noexcept {}
  };

  std::suspend_always initial_suspend() const noexcept { return {}; }
  FinalAwaiter final_suspend() const noexcept { return {}; }
  void unhandled_exception() noexcept { error = std::current_exception(); }
  void rethrow_if_failed() const {
    if (error) std::rethrow_exception(error);
  }
};

template <class T>
struct TaskPromise : TaskPromiseBase {
  std::optional<T> value;

  Task<T> get_return_object() noexcept;
  template <class U = T>
  void return_value(U&& result) {
    value.emplace(std::forward<U>(result));
  }
  T result() {
    rethrow_if_failed();
    return std::move(*value);
  }
};

template <>
struct TaskPromise<void> : TaskPromiseBase {
  Task<void> get_return_object() noexcept;
  void return_void() const noexcept {}
  void result() const { rethrow_if_failed(); }
};

}  // namespace detail

template <class T>
class [[nodiscard]] Task {
 public:
  using promise_type = detail::TaskPromise<T>;
  using value_type = T;

  explicit Task(std::coroutine_handle<promise_type> frame) noexcept : frame_(frame) {}
  Task(Task&& other) noexcept : frame_(std::exchange(other.frame_, nullptr)) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      if (frame_) frame_.destroy();
      frame_ = std::exchange(other.frame_, nullptr);
    }
    return *this;
  }
  ~Task() {
    if (frame_) frame_.destroy();
  }

  auto operator co_await() && noexcept {
    struct Awaiter {
      std::coroutine_handle<promise_type> frame;
      bool await_ready() const noexcept { return false; }
      // Runs the task up to its first real wait; false (go on at once) when
      // it already ended.
      bool await_suspend(std::coroutine_handle<> awaiting) const noexcept {
        frame.promise().continuation = awaiting;
        frame.resume();
        return !frame.promise().one_side_done.exchange(true, std::memory_order_acq_rel);
      }
      T await_resume() const { return frame.promise().result(); }
    };
    return Awaiter{frame_};
  }

 private:
  std::coroutine_handle<promise_type> frame_;
};

namespace detail {

template <class T>
Task<T> TaskPromise<T>::get_return_object() noexcept {
  return Task<T>(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
}

inline Task<void> TaskPromise<void>::get_return_object() noexcept {
  return Task<void>(std::coroutine_handle<TaskPromise<void>>::from_promise(*this));
}

template <class>
inline constexpr bool is_task = false;
template <class T>
inline constexpr bool is_task<Task<T>> = true;

}  // namespace detail
}  // namespace cv::rt
