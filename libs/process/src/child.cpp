#include "cv/process/child.hpp"

#include "cv/process/signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "cv/file_io.hpp"

extern char** environ;

namespace cv::process {

namespace {

// The PATH searched when ours is unset, as the C library's own default.
constexpr std::string_view kDefaultPath = "/bin:/usr/bin";

// Our environment with the request's pairs set over it, as NAME=value texts.
std::vector<std::string> child_environment(const SpawnRequest& request) {
  std::vector<std::string> entries;
  std::map<std::string, std::size_t, std::less<>> index;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    const std::size_t eq = entry.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    const std::string name(entry.substr(0, eq));
    if (index.contains(name)) continue;
    index.emplace(name, entries.size());
    entries.emplace_back(entry);
  }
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

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// posix_spawn's attribute and file-action objects, destroyed on every road out.
struct SpawnSetup {
  posix_spawnattr_t attr{};
  posix_spawn_file_actions_t actions{};
  bool attr_ok = false;
  bool actions_ok = false;
  ~SpawnSetup() {
    if (actions_ok) posix_spawn_file_actions_destroy(&actions);
    if (attr_ok) posix_spawnattr_destroy(&attr);
  }
};

}  // namespace

cv::expected<Pipe, std::error_code> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return cv::unexpected(cv::errno_code());
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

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

  SpawnSetup setup;
  if (int rc = posix_spawnattr_init(&setup.attr); rc != 0)
    return cv::unexpected(std::error_code(rc, std::system_category()));
  setup.attr_ok = true;
  if (int rc = posix_spawn_file_actions_init(&setup.actions); rc != 0)
    return cv::unexpected(std::error_code(rc, std::system_category()));
  setup.actions_ok = true;

  // Its own group, so that a kill reaches what it starts; no signal blocked
  // or ignored because we block or ignore it.
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  int rc = posix_spawnattr_setflags(&setup.attr,
                                    POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (rc == 0) rc = posix_spawnattr_setpgroup(&setup.attr, 0);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&setup.attr, &none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&setup.attr, &all);
  if (rc == 0) rc = posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&setup.actions, out->write.get(), STDOUT_FILENO);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&setup.actions, err->write.get(), STDERR_FILENO);
  // Descriptors opened elsewhere without close-on-exec stay ours.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
  if (rc != 0) return cv::unexpected(std::error_code(rc, std::system_category()));

  std::vector<std::string> argv_texts;
  argv_texts.reserve(request.args.size() + 1);
  argv_texts.push_back(request.program);
  argv_texts.insert(argv_texts.end(), request.args.begin(), request.args.end());
  std::vector<std::string> env_texts = child_environment(request);
  std::vector<char*> argv = pointers(argv_texts);
  std::vector<char*> envp = pointers(env_texts);

  pid_t pid = 0;
  rc = posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
  if (rc != 0) return cv::unexpected(std::error_code(rc, std::system_category()));
  return Child(static_cast<std::uint32_t>(pid), std::move(out->read), std::move(err->read));
}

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
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) return cv::unexpected(cv::errno_code());
  }
  return {};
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
  pid_ = 0;
  if (WIFSIGNALED(status)) return ExitStatus{128 + WTERMSIG(status), WTERMSIG(status)};
  return ExitStatus{WEXITSTATUS(status), std::nullopt};
}

}  // namespace cv::process
