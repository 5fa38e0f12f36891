/*
 * Describes a panic in one line that names the calling thread. report() gives it to the installed
 * hook or, with none, to stderr. The hook is copied under hook_mutex and called without it, so it
 * may itself call set_crash_hook().
 */
#include "cv/rt/crash_hook.hpp"

#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

#include "panic_text.hpp"

namespace cv::rt {
namespace {

std::mutex hook_mutex;
CrashHook installed_hook;

std::string current_thread_name() {
  // 15 characters and the closing NUL, the most Linux keeps.
  char name[16] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return "<unnamed>";
  return name;
}

void report(const std::string& description) noexcept {
  CrashHook hook;
  {
    std::lock_guard lock(hook_mutex);
    hook = installed_hook;
  }
  if (hook) {
    hook(description);
  } else {
    std::fprintf(stderr, "%s\n", description.c_str());
  }
}

}  // namespace

CrashHook set_crash_hook(CrashHook hook) {
  std::lock_guard lock(hook_mutex);
  return std::exchange(installed_hook, std::move(hook));
}

void report_panic(std::exception_ptr error) noexcept {
  report("thread '" + current_thread_name() + "' panicked" + detail::with_message(detail::panic_message(error)));
}

void abort_with_report(std::string_view message) noexcept {
  report("thread '" + current_thread_name() + "' panicked" + detail::with_message(std::string(message)));
  // A SIGABRT handler set elsewhere must not run after this report.
  std::signal(SIGABRT, SIG_DFL);
  std::abort();
}

}  // namespace cv::rt
