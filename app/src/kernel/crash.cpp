#include "kernel/crash.hpp"

#define BACKWARD_HAS_DW 1
#include <backward.hpp>

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <sstream>

#include "config/release.hpp"
#include "cv/file_io.hpp"
#include "cv/rt/crash_hook.hpp"
#include "kernel/logging.hpp"

namespace cv::app {

namespace {

std::mutex box_mutex;
FatalMessageBox message_box;

// Computed once at install time: a signal handler may not allocate.
char crash_path_buf[4096];

// The temporary folder is shared on Linux: never follow a link planted
// there, keep the report private, and refuse a file that someone else owns.
int open_crash_file() {
  const int fd = ::open(crash_path_buf, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    return -1;
  }
  ::fchmod(fd, 0600);
  return fd;
}

std::string stack_trace() {
  backward::StackTrace st;
  st.load_here(64);
  st.skip_n_firsts(3);  // this function, the hook and its caller inside the run time
  backward::Printer printer;
  printer.color_mode = backward::ColorMode::never;
  printer.address = true;
  std::ostringstream out;
  printer.print(st, out);
  return out.str();
}

std::string describe_current_exception() {
  const std::exception_ptr e = std::current_exception();
  if (!e) return "terminate called without an active exception";
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return std::string("uncaught exception: ") + ex.what();
  } catch (...) {
    return "uncaught exception of unknown type";
  }
}

void on_terminate() {
  crash_hook(describe_current_exception(), /*terminating=*/true);
  std::signal(SIGABRT, SIG_DFL);  // the report is written; no second one for the abort
  std::abort();
}

// Only async-signal-safe calls from here on: no allocation, no locks, no
// dialog. backtrace() was primed at install time so it does not load libgcc now.
void on_fatal_signal(int sig, siginfo_t*, void*) {
  char head[160];
  const char* name = sigabbrev_np(sig);
  // Built by hand: snprintf is not async-signal-safe.
  std::size_t n = 0;
  auto put = [&](const char* s) {
    while (*s && n + 1 < sizeof head) head[n++] = *s++;
  };
  put(product::kName.data());
  put(" ");
  put(release::version().data());
  put(" crashed: fatal signal SIG");
  put(name ? name : "?");
  put("\n\n");
  head[n] = '\0';

  void* frames[64];
  const int count = ::backtrace(frames, 64);
  const int fds[] = {STDERR_FILENO, open_crash_file()};
  for (int fd : fds) {
    if (fd < 0) continue;
    write_all(fd, std::string_view(head, n));
    ::backtrace_symbols_fd(frames, count, fd);
    write_all(fd, "\n");
  }
  write_all(STDERR_FILENO, "\n");
  if (fds[1] >= 0) ::close(fds[1]);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

std::filesystem::path crash_file_path() { return std::filesystem::temp_directory_path() / kCrashFileName; }

std::string crash_report_text(std::string_view description, std::string_view trace) {
  return std::string(product::kName) + " " + std::string(release::version()) + " crashed: " + std::string(description) +
         "\n\n" + std::string(trace) + "\n";
}

void set_fatal_message_box(FatalMessageBox box) {
  std::lock_guard lock(box_mutex);
  message_box = std::move(box);
}

void crash_hook(std::string_view description, bool terminating) {
  const std::string report = crash_report_text(description, stack_trace());
  write_all(STDERR_FILENO, report);
  write_all(STDERR_FILENO, "\n");
  if (const int fd = open_crash_file(); fd >= 0) {
    write_all(fd, report);
    ::close(fd);
  }
  // Lines queued before the crash reach the log; nothing new is logged.
  flush_logging();
  FatalMessageBox box;
  {
    std::lock_guard lock(box_mutex);
    box = message_box;
  }
  if (box) box(std::string(description) + "\n\nDetails: " + std::string(crash_path_buf), terminating);
}

void install_crash_handling() {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::temp_directory_path(ec);
  if (ec) path = "/tmp";
  path /= kCrashFileName;
  std::strncpy(crash_path_buf, path.c_str(), sizeof crash_path_buf - 1);

  void* prime[1];
  ::backtrace(prime, 1);

  rt::set_crash_hook([](std::string_view description) { crash_hook(description); });
  std::set_terminate(on_terminate);

  // An alternate stack, so a stack overflow can still be reported.
  static char alt_stack[64 * 1024];
  stack_t ss{};
  ss.ss_sp = alt_stack;
  ss.ss_size = sizeof alt_stack;
  ::sigaltstack(&ss, nullptr);
  struct sigaction sa {};
  sa.sa_sigaction = on_fatal_signal;
  sa.sa_flags = static_cast<int>(SA_SIGINFO | SA_ONSTACK | SA_RESETHAND);
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::sigaction(sig, &sa, nullptr);
}

}  // namespace cv::app
