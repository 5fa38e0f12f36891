// The async run time: a few worker threads that run tasks, a blocking pool
// for the slow work tasks hand off (network, other processes, big files,
// dialogs), and timers. A command body reads:
//
//   rt::Task<Answer> add_picture(rt::Runtime& runtime, std::string data) {
//     auto stored = co_await runtime.spawn_blocking([&] { return store_picture(data); });
//     if (!stored) co_return internal_error(stored.error().text());
//     co_return *stored;
//   }
//
//   runtime.spawn([&runtime, data, reply] () -> rt::Task<void> {
//     reply(co_await add_picture(runtime, data));
//   });
//
// Destroying the run time ends it: tasks that wait are dropped, blocking jobs
// that have not started report Cancelled, and every thread is joined (so a
// blocking job that never returns keeps the destructor waiting).
#pragma once

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include "cv/rt/clock.hpp"
#include "cv/rt/detail/core.hpp"
#include "cv/rt/join_handle.hpp"
#include "cv/rt/task.hpp"

namespace cv::rt {

struct RuntimeOptions {
  std::size_t worker_threads = 4;
  // The blocking pool starts a thread when a job finds none idle, up to this many.
  std::size_t max_blocking_threads = 32;
  std::shared_ptr<Clock> clock = std::make_shared<SteadyClock>();
};

// co_await it in a task to let the run time's clock reach a moment.
class [[nodiscard]] Sleep {
 public:
  Sleep(std::shared_ptr<detail::Core> core, Clock::Instant deadline) : core_(std::move(core)), deadline_(deadline) {}

  bool await_ready() const { return detail::clock_of(*core_).now() >= deadline_; }
  void await_suspend(std::coroutine_handle<> leaf) const {
    detail::wake_at(*core_, deadline_, detail::suspend_current(leaf));
  }
  void await_resume() const noexcept {}

 private:
  std::shared_ptr<detail::Core> core_;
  Clock::Instant deadline_;
};

namespace detail {

// Ends the task as cancelled if its frame is destroyed before the task has
// finished. It is a parameter of the frame, so that also covers a task
// dropped before it ever ran.
template <class T>
class CancelOnDrop {
 public:
  explicit CancelOnDrop(std::shared_ptr<JoinState<T>> state) : state_(std::move(state)) {}
  CancelOnDrop(CancelOnDrop&&) noexcept = default;
  CancelOnDrop& operator=(CancelOnDrop&&) = delete;
  ~CancelOnDrop() {
    if (state_) state_->finish(cv::unexpected(JoinError::cancelled(state_->id())));
  }
  JoinState<T>& state() const { return *state_; }

 private:
  std::shared_ptr<JoinState<T>> state_;
};

// The frame a Root owns: it starts suspended and stays at its end until the
// root destroys it.
struct SpawnedFrame {
  struct promise_type {
    SpawnedFrame get_return_object() noexcept { return {std::coroutine_handle<promise_type>::from_promise(*this)}; }
    std::suspend_always initial_suspend() const noexcept { return {}; }
    std::suspend_always final_suspend() const noexcept { return {}; }
    void return_void() const noexcept {}
    void unhandled_exception() const noexcept { std::terminate(); }  // run_spawned catches everything
  };
  std::coroutine_handle<promise_type> frame;
};

// Runs `job` and answers what it returned, or the panic that escaped it.
// `job` is a parameter so that it is gone by the time the caller publishes
// the answer.
template <class T, class Job>
cv::expected<T, JoinError> run_caught(TaskId task, Job job) {
  try {
    if constexpr (std::is_void_v<T>) {
      std::invoke(job);
      return {};
    } else {
      return std::invoke(job);
    }
  } catch (...) {
    return cv::unexpected(panicked(task, std::current_exception()));
  }
}

// The body of a spawned task. `make_task` lives in this frame until the task
// has ended, so what a lambda captures stays alive across its awaits.
template <class T, class MakeTask>
SpawnedFrame run_spawned(MakeTask make_task, CancelOnDrop<T> owner) {
  std::optional<cv::expected<T, JoinError>> result;
  {
    MakeTask maker = std::move(make_task);  // dies at the end of this block, before the result is published
    try {
      Task<T> task = std::invoke(maker);
      if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
        result.emplace();
      } else {
        result.emplace(co_await std::move(task));
      }
    } catch (...) {
      result.emplace(cv::unexpected(panicked(owner.state().id(), std::current_exception())));
    }
  }
  owner.state().finish(std::move(*result));
}

template <class T, class Job>
class BlockingCall final : public BlockingJob {
 public:
  BlockingCall(Job job, std::shared_ptr<JoinState<T>> state) : job_(std::move(job)), owner_(std::move(state)) {}

  void run() override {
    JoinState<T>& state = owner_.state();
    auto result = run_caught<T>(state.id(), std::move(job_));
    state.finish(std::move(result));
  }

 private:
  Job job_;
  CancelOnDrop<T> owner_;
};

}  // namespace detail

class Runtime {
 public:
  explicit Runtime(RuntimeOptions options = {});
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime();

  // Runs the task that `make_task()` returns on a worker. The callable is
  // kept until the task ends, so its captures are safe to use across awaits.
  template <class MakeTask>
    requires std::invocable<MakeTask&> && detail::is_task<std::invoke_result_t<MakeTask&>>
  auto spawn(MakeTask make_task) -> JoinHandle<typename std::invoke_result_t<MakeTask&>::value_type> {
    using T = typename std::invoke_result_t<MakeTask&>::value_type;
    auto state = std::make_shared<detail::JoinState<T>>(detail::next_task_id());
    auto spawned = detail::run_spawned<T>(std::move(make_task), detail::CancelOnDrop<T>(state));
    detail::start(core_, spawned.frame);
    return JoinHandle<T>(std::move(state));
  }

  template <class T>
  JoinHandle<T> spawn(Task<T> task) {
    return spawn([task = std::move(task)]() mutable { return std::move(task); });
  }

  // Runs `job()` on the blocking pool. An exception that escapes it is given
  // to the crash hook and answered as JoinError::Kind::Panicked.
  template <class Job>
    requires std::invocable<Job&>
  auto spawn_blocking(Job job) -> JoinHandle<std::invoke_result_t<Job&>> {
    using T = std::invoke_result_t<Job&>;
    auto state = std::make_shared<detail::JoinState<T>>(detail::next_task_id());
    detail::run_blocking(*core_, std::make_unique<detail::BlockingCall<T, Job>>(std::move(job), state));
    return JoinHandle<T>(std::move(state));
  }

  // Spawns the task (as spawn does) and blocks the calling thread until it
  // ends. Never call it on a worker.
  template <class Work>
  auto block_on(Work work) {
    return spawn(std::move(work)).get();
  }

  Sleep sleep_for(Clock::Duration duration) const { return Sleep(core_, clock().now() + duration); }
  Sleep sleep_until(Clock::Instant deadline) const { return Sleep(core_, deadline); }
  const Clock& clock() const { return detail::clock_of(*core_); }

 private:
  std::shared_ptr<detail::Core> core_;
};

}  // namespace cv::rt
