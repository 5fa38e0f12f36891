#include "cv/rt/thread.hpp"

#include <pthread.h>
#include <unistd.h>

#include <limits.h>

#include <algorithm>
#include <string>
#include <utility>

#include "cv/rt/crash_hook.hpp"

namespace cv::rt {

struct Thread::Shared {
  std::string name;
  std::function<void()> body;
  pthread_t id{};
  // Written by the thread before it ends, read by join() after pthread_join.
  bool completed = false;
};

namespace {

void* thread_main(void* arg) {
  // The thread's own reference: it keeps the body alive after a detach.
  const std::unique_ptr<std::shared_ptr<Thread::Shared>> owned(static_cast<std::shared_ptr<Thread::Shared>*>(arg));
  Thread::Shared& shared = **owned;
  pthread_setname_np(pthread_self(), shared.name.c_str());
  try {
    shared.body();
    shared.completed = true;
  } catch (...) {
    report_panic(std::current_exception());
  }
  shared.body = nullptr;  // its captures die on this thread, as they would had it returned
  return nullptr;
}

// pthread refuses stacks below its minimum or not a whole number of pages.
std::size_t usable_stack_size(std::size_t wanted) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t size = std::max(wanted, static_cast<std::size_t>(PTHREAD_STACK_MIN));
  return (size + page - 1) / page * page;
}

}  // namespace

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    detach();
    shared_ = std::move(other.shared_);
  }
  return *this;
}

Thread::~Thread() { detach(); }

void Thread::detach() noexcept {
  if (shared_) pthread_detach(std::exchange(shared_, nullptr)->id);
}

bool Thread::join() {
  const auto shared = std::exchange(shared_, nullptr);
  if (!shared) return false;
  pthread_join(shared->id, nullptr);
  return shared->completed;
}

cv::expected<Thread, std::error_code> spawn_named_thread(std::string_view name, std::function<void()> body,
                                                         std::size_t stack_bytes) {
  auto shared = std::make_shared<Thread::Shared>();
  shared->name = std::string(name.substr(0, kMaxThreadName));
  shared->body = std::move(body);

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = 0;
  if (stack_bytes != 0) rc = pthread_attr_setstacksize(&attr, usable_stack_size(stack_bytes));
  auto* owned = new std::shared_ptr<Thread::Shared>(shared);
  if (rc == 0) rc = pthread_create(&shared->id, &attr, thread_main, owned);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete owned;
    return cv::unexpected(std::error_code(rc, std::system_category()));
  }
  return Thread(std::move(shared));
}

}  // namespace cv::rt
