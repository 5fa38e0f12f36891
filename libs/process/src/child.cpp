/*
 * Starts programs as children and collects how they ended. spawn prepares the path, texts and
 * pipes, forks, and learns through a third pipe whether the exec worked; the Child it returns
 * holds the id and the read ends of both outputs. The wait_ended methods leave an ended child
 * unreaped, so its id stays taken until reap or the destructor collects it. A pid_ of 0 marks a
 * child already collected. The umask for children is one atomic value shared by the whole process.
 */
#include "cv/process/child.hpp"

#include "cv/process/signals.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include "cv/file_io.hpp"

extern char** environ;

namespace cv::process {

namespace {

// The PATH searched when ours is unset, as the C library's own default.
constexpr std::string_view kDefaultPath = "/bin:/usr/bin";

// The base environment (ours or the request's) with the request's pairs set
// over it, as NAME=value texts; a name the base holds twice counts once.
std::vector<std::string> child_environment(const SpawnRequest& request) {
  std::vector<std::string> entries;
  // Maps a name to its position in entries, so a later pair replaces the text in place. Base A=1,
  // B=2 with request B=3, C=4 gives A=1, B=3, C=4.
  std::map<std::string, std::size_t, std::less<>> index;
  const auto add_base = [&](std::string_view name, std::string entry) {
    if (name.empty() || index.contains(name)) return;
    index.emplace(std::string(name), entries.size());
    entries.push_back(std::move(entry));
  };
  if (request.base) {
    // A base name with '=' in it is left out: "A=B" with value "C" would reach the child as A
    // holding "B=C".
    for (const auto& [name, value] : *request.base)
      if (name.find('=') == std::string::npos) add_base(name, name + "=" + value);
  } else {
    for (char** e = environ; e && *e; ++e) {
      const std::string_view entry(*e);
      const std::size_t eq = entry.find('=');
      if (eq == std::string_view::npos) continue;
      add_base(entry.substr(0, eq), std::string(entry));
    }
  }
  // Unlike the base, where the first of two equal names wins, a later request pair overwrites an
  // earlier one.
  for (const auto& [name, value] : request.env) {
    std::string entry = name + "=" + value;
    if (auto it = index.find(name); it != index.end()) {
      entries[it->second] = std::move(entry);
    } else {
      index.emplace(name, entries.size());
      entries.push_back(std::move(entry));
    }
  }
  return entries;
}

// The result points into the strings of texts, so texts must outlive it and stay unchanged. The
// closing null is where execve stops reading.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

std::atomic<int> g_child_umask{-1};  // -1: the child keeps ours

// In the forked child: its own group, default signals, the user's mask, /dev/null
// as input, the two pipes as outputs and no other descriptor of ours; then the program.
[[noreturn]] void start_child(const char* path, char* const* argv, char* const* envp, int mask, int out, int err,
                              int report) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  // An ignored signal would stay ignored across the exec, so the defaults are set here. The result
  // is dropped because SIGKILL and SIGSTOP refuse any change.
  for (int sig = 1; sig < NSIG; ++sig) (void)::sigaction(sig, &dfl, nullptr);
  // A blocked mask also survives the exec; without this empty one the program would start with the
  // signals blocked that spawn blocked around the fork.
  sigset_t none;
  sigemptyset(&none);
  int failed = 0;
  if (::setpgid(0, 0) != 0) failed = errno;
  if (mask >= 0) ::umask(static_cast<mode_t>(mask));
  const int in = failed == 0 ? ::open("/dev/null", O_RDONLY) : -1;
  if (failed == 0 && in < 0) failed = errno;
  // The copies dup2 makes do not carry close-on-exec, so these three stay open in the program
  // while the pipe ends they came from close.
  if (failed == 0 && (::dup2(in, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0))
    failed = errno;
  if (failed == 0) {
    // Descriptors opened elsewhere without close-on-exec stay ours; the report pipe closes on exec.
    const auto kept = static_cast<unsigned>(report);
    // With report at 7 this closes 3 to 6, and the next call 8 and up. With report at 3 there is
    // nothing between, and the range 3 to 2 would be invalid.
    if (kept > STDERR_FILENO + 1) (void)::close_range(STDERR_FILENO + 1, kept - 1, 0);
    (void)::close_range(kept + 1, ~0U, 0);
    (void)::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(path, argv, envp);
    // Reached only when execve returns, which it does only on failure.
    failed = errno;
  }
  while (::write(report, &failed, sizeof failed) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

}  // namespace

cv::expected<Pipe, std::error_code> make_pipe() {
  int fds[2];
  // O_CLOEXEC is set as the pipe is made, so a program started by another thread at the same
  // moment cannot inherit an end.
  if (::pipe2(fds, O_CLOEXEC) != 0) return cv::unexpected(cv::errno_code());
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// Walks the colon-separated entries in order and returns the first executable regular file. For
// "rel:/a" it skips "rel", then tries "/a/" plus the name. A file that exists but may not run only
// changes the final error to permission_denied.
cv::expected<std::string, std::error_code> find_program(std::string_view name, std::string_view path) {
  bool denied = false;
  while (true) {
    const std::size_t colon = path.find(':');
    const std::string_view entry = path.substr(0, colon);
    if (!entry.empty() && entry.front() == '/') {
      std::string candidate(entry);
      if (candidate.back() != '/') candidate += '/';
      candidate += name;
      struct stat st {};
      // A directory can pass the X_OK test too, so the regular-file check has to come first.
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        denied = true;
      }
    }
    if (colon == std::string_view::npos) break;
    path.remove_prefix(colon + 1);
  }
  return cv::unexpected(
      std::make_error_code(denied ? std::errc::permission_denied : std::errc::no_such_file_or_directory));
}

cv::expected<Child, std::error_code> spawn(const SpawnRequest& request) {
  if (request.program.empty()) return cv::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
  std::string path = request.program;
  // A name with a slash is used as it stands. Otherwise our own PATH is searched, not one set in
  // the request.
  if (path.find('/') == std::string::npos) {
    const char* ours = std::getenv("PATH");
    auto found = find_program(path, ours ? std::string_view(ours) : kDefaultPath);
    if (!found) return cv::unexpected(found.error());
    path = std::move(*found);
  }

  auto out = make_pipe();
  if (!out) return cv::unexpected(out.error());
  auto err = make_pipe();
  if (!err) return cv::unexpected(err.error());

  // The texts and pointer arrays are built before the fork, because the child of a threaded
  // program must not allocate. The program sees the name as requested in argv[0], not the path
  // found.
  std::vector<std::string> argv_texts;
  argv_texts.reserve(request.args.size() + 1);
  argv_texts.push_back(request.program);
  argv_texts.insert(argv_texts.end(), request.args.begin(), request.args.end());
  std::vector<std::string> env_texts = child_environment(request);
  std::vector<char*> argv = pointers(argv_texts);
  std::vector<char*> envp = pointers(env_texts);
  // The child reports a failed exec here; a successful one closes it unwritten.
  auto exec_report = make_pipe();
  if (!exec_report) return cv::unexpected(exec_report.error());
  const int mask = g_child_umask.load();

  // No signal handler of ours may run in the child before the exec.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  // Blocks signals in this thread only; the forked child inherits the full mask, and the parent
  // puts the old one back below.
  pthread_sigmask(SIG_SETMASK, &all, &before);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only calls that are safe after fork in a threaded program, until the exec.
    start_child(path.c_str(), argv.data(), envp.data(), mask, out->write.get(), err->write.get(),
                exec_report->write.get());
  }
  // Saved at once, before a later call can overwrite errno.
  const int fork_errno = errno;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (pid < 0) return cv::unexpected(std::error_code(fork_errno, std::system_category()));
  // While our copy of the write end is open the read below could never see the end of the pipe.
  exec_report->write.reset();
  int child_errno = 0;
  ssize_t got = 0;
  while ((got = ::read(exec_report->read.get(), &child_errno, sizeof child_errno)) < 0 && errno == EINTR) {
  }
  // Bytes in the pipe mean the child failed before or at the exec and is exiting, so it is reaped
  // here and leaves no zombie. An empty pipe at its end means the program runs, already in its own
  // group.
  if (got > 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return cv::unexpected(std::error_code(child_errno, std::system_category()));
  }
  return Child(static_cast<std::uint32_t>(pid), std::move(out->read), std::move(err->read));
}

// Keeping only the nine permission bits means the stored value is never negative, so it cannot be
// mistaken for the -1 of an unset mask.
void set_child_umask(unsigned mask) { g_child_umask.store(static_cast<int>(mask & 0777)); }

std::optional<unsigned> child_umask() {
  const int mask = g_child_umask.load();
  if (mask < 0) return std::nullopt;
  return static_cast<unsigned>(mask);
}

// Kills the group before waiting: while the child is unreaped its id cannot pass to another
// process. The wait blocks until the child is gone.
Child::~Child() {
  if (pid_ == 0) return;
  (void)signal_group(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(static_cast<pid_t>(pid_), &status, 0) < 0 && errno == EINTR) {
  }
}

cv::expected<void, std::error_code> Child::wait_ended() const {
  if (pid_ == 0) return cv::unexpected(std::make_error_code(std::errc::no_child_process));
  siginfo_t info{};
  // WNOWAIT leaves the exit status in place for reap.
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) return cv::unexpected(cv::errno_code());
  }
  return {};
}

cv::expected<bool, std::error_code> Child::wait_ended_for(std::chrono::milliseconds limit) const {
  if (pid_ == 0) return cv::unexpected(std::make_error_code(std::errc::no_child_process));
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    // Cleared on each turn, because with WNOHANG a si_pid still 0 is what tells that the child has
    // not ended. The check comes before the deadline test, so a limit of 0 still looks once.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT | WNOHANG) != 0) {
      if (errno == EINTR) continue;
      return cv::unexpected(cv::errno_code());
    }
    if (info.si_pid != 0) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    // Short naps: what waits here is a program that has said all it will and is ending.
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(5)));
  }
}

cv::expected<ExitStatus, std::error_code> Child::reap() {
  if (pid_ == 0) return cv::unexpected(std::make_error_code(std::errc::no_child_process));
  int status = 0;
  pid_t got;
  while ((got = ::waitpid(static_cast<pid_t>(pid_), &status, 0)) < 0) {
    if (errno != EINTR) {
      const std::error_code e = cv::errno_code();
      if (e == std::errc::no_child_process) pid_ = 0;  // someone else reaped it; nothing is left to kill
      return cv::unexpected(e);
    }
  }
  // Cleared so that the destructor does not signal an id that may by now belong to another
  // process.
  pid_ = 0;
  // Follows the shell's convention: SIGTERM, 15, gives code 143. The signal is kept beside it,
  // which tells this apart from a plain exit with 143.
  if (WIFSIGNALED(status)) return ExitStatus{128 + WTERMSIG(status), WTERMSIG(status)};
  return ExitStatus{WEXITSTATUS(status), std::nullopt};
}

}  // namespace cv::process
