#include "cv/rt/runtime.hpp"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "blocking_pool.hpp"
#include "cv/rt/crash_hook.hpp"
#include "cv/rt/thread.hpp"
#include "timers.hpp"

namespace cv::rt {
namespace detail {
namespace {

// The task the calling worker is running.
thread_local std::shared_ptr<Root> running_task;
// Set for the life of a worker thread.
thread_local bool is_worker = false;

std::atomic<TaskId> last_task_id{0};

// The tasks ready to run, in the order they became ready.
class ReadyQueue {
 public:
  // Hands `next` back when the queue is closed, for the caller to drop
  // outside the lock.
  std::optional<Resumption> push(Resumption next) {
    {
      std::lock_guard lock(mutex_);
      if (!closed_) {
        ready_.push_back(std::move(next));
        readable_.notify_one();
        return std::nullopt;
      }
    }
    return next;
  }

  // Waits for the next task; nothing once closed.
  std::optional<Resumption> pop() {
    std::unique_lock lock(mutex_);
    readable_.wait(lock, [this] { return closed_ || !ready_.empty(); });
    if (closed_) return std::nullopt;
    auto next = std::move(ready_.front());
    ready_.pop_front();
    return next;
  }

  // Closes the queue and answers what was still in it.
  std::deque<Resumption> close() {
    std::deque<Resumption> left;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      left.swap(ready_);
    }
    readable_.notify_all();
    return left;
  }

 private:
  std::mutex mutex_;
  std::condition_variable readable_;
  std::deque<Resumption> ready_;
  bool closed_ = false;
};

}  // namespace

class Core {
 public:
  explicit Core(const RuntimeOptions& options)
      : blocking(options.max_blocking_threads),
        timers(options.clock ? options.clock : std::make_shared<SteadyClock>()) {}

  void start_workers(std::size_t count) {
    for (std::size_t i = 0; i < std::max<std::size_t>(count, 1); ++i) {
      auto worker = spawn_named_thread("cv-rt-worker", [this] { work(); });
      if (!worker) throw std::system_error(worker.error(), "cannot start a worker of the run time");
      workers_.push_back(std::move(*worker));
    }
  }

  // Tasks first: once the ready queue is closed, whatever the blocking pool
  // and the timers let go of is dropped rather than run.
  void shutdown() {
    ready.close();  // dropped here, at the end of the statement
    for (auto& worker : workers_) worker.join();
    workers_.clear();
    blocking.stop();
    timers.stop();
  }

  ReadyQueue ready;
  BlockingPool blocking;
  Timers timers;

 private:
  void work() {
    is_worker = true;
    while (auto next = ready.pop()) {
      running_task = next->root;
      next->leaf.resume();
      running_task.reset();
    }
  }

  std::vector<Thread> workers_;
};

void start(const std::shared_ptr<Core>& core, std::coroutine_handle<> frame) {
  resume_later({std::make_shared<Root>(core, frame), frame});
}

void resume_later(Resumption next) {
  Core& core = next.root->core();
  auto refused = core.ready.push(std::move(next));
  refused.reset();  // a task that can no longer run ends here, as cancelled
}

Resumption suspend_current(std::coroutine_handle<> leaf) {
  assert(running_task && "only a task spawned on the run time can await it");
  return {running_task, leaf};
}

bool on_worker() noexcept { return is_worker; }

void run_blocking(Core& core, std::unique_ptr<BlockingJob> job) { core.blocking.submit(std::move(job)); }

void wake_at(Core& core, Clock::Instant deadline, Resumption next) { core.timers.add(deadline, std::move(next)); }

const Clock& clock_of(const Core& core) { return core.timers.clock(); }

TaskId next_task_id() { return ++last_task_id; }

JoinError panicked(TaskId task, std::exception_ptr error) {
  report_panic(error);
  return JoinError::panicked(task, error);
}

}  // namespace detail

Runtime::Runtime(RuntimeOptions options) : core_(std::make_shared<detail::Core>(options)) {
  try {
    core_->start_workers(options.worker_threads);
  } catch (...) {
    core_->shutdown();
    throw;
  }
}

Runtime::~Runtime() { core_->shutdown(); }

}  // namespace cv::rt
