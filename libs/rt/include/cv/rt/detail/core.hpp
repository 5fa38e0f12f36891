// What the run time's templates need from its threads, which live in the
// library's sources.
#pragma once

#include <coroutine>
#include <memory>

#include "cv/rt/clock.hpp"
#include "cv/rt/join_error.hpp"

namespace cv::rt::detail {

class Core;  // the threads of one Runtime

// The outermost coroutine of a spawned task. The task lives while something
// holds its root: the worker running it, or what it waits for (a timer, a
// blocking job, another task). When the last holder lets go without resuming
// it, the frame is destroyed and the task ends as cancelled.
class Root {
 public:
  Root(std::shared_ptr<Core> core, std::coroutine_handle<> frame) noexcept : core_(std::move(core)), frame_(frame) {}
  Root(const Root&) = delete;
  Root& operator=(const Root&) = delete;
  ~Root() { frame_.destroy(); }

  Core& core() const noexcept { return *core_; }

 private:
  std::shared_ptr<Core> core_;
  std::coroutine_handle<> frame_;
};

// How a suspended task goes on: the innermost coroutine that waits, kept
// alive through its root.
struct Resumption {
  std::shared_ptr<Root> root;
  std::coroutine_handle<> leaf;
};

// Starts `frame` as a new task on the workers of `core`.
void start(const std::shared_ptr<Core>& core, std::coroutine_handle<> frame);
// Hands `next` to the workers of its task's run time. After shutdown the
// task is dropped instead, and so cancelled.
void resume_later(Resumption next);
// The task the calling worker runs, to be resumed at `leaf`. Called by an
// awaitable as it suspends.
Resumption suspend_current(std::coroutine_handle<> leaf);

// Whether the calling thread is a worker of a run time. A worker must never
// block on a task (it may be the one that would run it): tasks co_await.
bool on_worker() noexcept;

class BlockingJob {
 public:
  virtual ~BlockingJob() = default;
  virtual void run() = 0;
};
// Queues `job` for the blocking pool; a job dropped before it runs reports
// itself cancelled.
void run_blocking(Core& core, std::unique_ptr<BlockingJob> job);

// Resumes `next` once the clock of `core` reaches `deadline`.
void wake_at(Core& core, Clock::Instant deadline, Resumption next);
const Clock& clock_of(const Core& core);

TaskId next_task_id();
// Gives `error` to the crash hook and answers it as task `task`'s panic.
JoinError panicked(TaskId task, std::exception_ptr error);

}  // namespace cv::rt::detail
