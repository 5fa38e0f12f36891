#include "cv/shell/gtk/linux_services.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <thread>

#include <glib.h>

#include "cv/file_io.hpp"
#include "cv/unique_fd.hpp"
#include "cv/utf8.hpp"
#include "gobject_glue.hpp"

extern char** environ;

namespace cv::shell::gtk {

namespace {

Error errno_error(const std::string& what) { return Error{ErrorKind::io, what + ": " + std::strerror(errno)}; }

// A folder itself (never a link's target) of this user that nobody else can enter.
bool private_folder_of_ours(const std::filesystem::path& dir) {
  struct stat st {};
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

// Makes `dir` (one level) with 0700 and checks that it is a private folder of ours.
Result<> ensure_private_dir(const std::filesystem::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return cv::unexpected(errno_error(dir));
  if (!private_folder_of_ours(dir)) return fail(ErrorKind::io, dir.string() + " is not a private folder of this user");
  return {};
}

using Fd = cv::UniqueFd;

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string p = path.string();
  if (p.size() >= sizeof addr.sun_path) return fail(ErrorKind::io, "socket path too long: " + p);
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  return addr;
}

bool wait_for(int fd, short events, std::chrono::milliseconds timeout) {
  pollfd p{fd, events, 0};
  int r;
  do {
    r = ::poll(&p, 1, static_cast<int>(timeout.count()));
  } while (r < 0 && errno == EINTR);
  return r > 0;
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads exactly `size` bytes by the deadline, however slowly they come.
bool read_all(int fd, char* data, std::size_t size, std::chrono::steady_clock::time_point deadline) {
  while (size > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !wait_for(fd, POLLIN, left)) return false;
    const ssize_t n = ::recv(fd, data, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Sends our arguments to the running instance; false when nobody listens there.
Result<bool> hand_over(const std::filesystem::path& path, const Handover& mine) {
  auto addr = socket_address(path);
  if (!addr) return cv::unexpected(addr.error());
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return cv::unexpected(errno_error("socket"));
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) {
    if (errno == ECONNREFUSED || errno == ENOENT) return false;
    return cv::unexpected(errno_error("connect " + path.string()));
  }
  const std::string message = wire::encode_handover(mine);
  if (message.size() - 4 > max_handover_bytes) {
    return fail(ErrorKind::invalid_argument, "arguments too long to hand over");
  }
  char ack = 0;
  // The ack tells us the running instance has taken the arguments before we end; a refusal
  // carries its reason up to the end of the connection.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  if (!write_all(fd.get(), message.data(), message.size()) || !read_all(fd.get(), &ack, 1, deadline) ||
      (ack != '1' && ack != '0')) {
    return fail(ErrorKind::io, "the running instance did not take the arguments");
  }
  if (ack == '0') {
    std::string why;
    char piece[512];
    while (why.size() < max_refusal_bytes && wait_for(fd.get(), POLLIN, std::chrono::milliseconds(1000))) {
      const ssize_t n = ::recv(fd.get(), piece, std::min(sizeof piece, max_refusal_bytes - why.size()), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      why.append(piece, static_cast<std::size_t>(n));
    }
    return fail(ErrorKind::io, "the instance already running failed to start: " + utf8::replace_invalid(why));
  }
  return true;
}

bool valid_identifier(std::string_view identifier) {
  return !identifier.empty() && identifier.find('/') == std::string_view::npos && identifier != "." &&
         identifier != "..";
}

// A folder named by XDG_RUNTIME_DIR: the variable is the session's, so a link there is followed;
// what counts is the folder of ours inside it.
bool usable_runtime_base(const std::string& xdg) {
  struct stat st {};
  return std::filesystem::path(xdg).is_absolute() && ::stat(xdg.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// $XDG_RUNTIME_DIR when it names a folder; otherwise (unset, relative, missing) the replacement the
// base-directory rules ask for, the temporary folder, with a folder name that carries the user's id.
std::filesystem::path runtime_folder(std::string_view identifier, const EnvLookup& env) {
  if (auto xdg = env("XDG_RUNTIME_DIR"); xdg && usable_runtime_base(*xdg))
    return std::filesystem::path(*xdg) / identifier;
  return std::filesystem::temp_directory_path() / (std::string(identifier) + "-" + std::to_string(::getuid()));
}

}  // namespace

std::optional<std::string> unusable_runtime_dir(const EnvLookup& env) {
  auto xdg = env("XDG_RUNTIME_DIR");
  if (!xdg || xdg->empty() || usable_runtime_base(*xdg)) return std::nullopt;
  return "XDG_RUNTIME_DIR (" + *xdg + ") names no folder; using " + std::filesystem::temp_directory_path().string() +
         " instead";
}

Result<std::filesystem::path> private_runtime_dir(std::string_view identifier, const EnvLookup& env) {
  if (!valid_identifier(identifier)) {
    return fail(ErrorKind::invalid_argument, "application identifier \"" + std::string(identifier) + "\"");
  }
  const std::filesystem::path dir = runtime_folder(identifier, env);
  if (auto ok = ensure_private_dir(dir); !ok) return cv::unexpected(ok.error());
  return dir;
}

std::optional<std::filesystem::path> existing_private_runtime_dir(std::string_view identifier, const EnvLookup& env) {
  if (!valid_identifier(identifier)) return std::nullopt;
  const std::filesystem::path dir = runtime_folder(identifier, env);
  if (!private_folder_of_ours(dir)) return std::nullopt;
  return dir;
}

Result<bool> SingleInstance::hand_over_if_running(const std::filesystem::path& runtime_dir, const Handover& mine) {
  return hand_over(runtime_dir / "instance.sock", mine);
}

Result<SingleInstance::Acquired> SingleInstance::acquire(const std::filesystem::path& runtime_dir,
                                                         const Handover& mine) {
  const auto path = runtime_dir / "instance.sock";
  auto addr = socket_address(path);
  if (!addr) return cv::unexpected(addr.error());
  const auto lock_path = runtime_dir / "instance.lock";
  Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock.get() < 0) return cv::unexpected(errno_error("open " + lock_path.string()));
  // Another launch holds the lock while it starts and for as long as it runs: hand over once it
  // listens, or take the lock when it ended without ever listening.
  const auto give_up = std::chrono::steady_clock::now() + instance_start_limit;
  for (;;) {
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) break;
    if (errno != EWOULDBLOCK && errno != EINTR) return cv::unexpected(errno_error("flock " + lock_path.string()));
    auto handed = hand_over(path, mine);
    if (!handed) return cv::unexpected(handed.error());
    if (*handed) return Acquired{HandedOver{}};
    if (std::chrono::steady_clock::now() > give_up)
      return fail(ErrorKind::io, "could not become or reach the running instance");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // With the lock ours, a socket there is one left by a crashed instance, unless an instance of an
  // earlier release (which took no lock) still listens on it.
  auto handed = hand_over(path, mine);
  if (!handed) return cv::unexpected(handed.error());
  if (*handed) return Acquired{HandedOver{}};
  ::unlink(path.c_str());
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0) return cv::unexpected(errno_error("socket"));
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0)
    return cv::unexpected(errno_error("bind " + path.string()));
  if (::listen(fd.get(), 8) != 0) return cv::unexpected(errno_error("listen"));
  return Acquired{SingleInstance(fd.release(), lock.release(), path)};
}

SingleInstance::SingleInstance(SingleInstance&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), lock_fd_(std::exchange(other.lock_fd_, -1)), path_(std::move(other.path_)) {}

SingleInstance::~SingleInstance() {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(path_.c_str());
  // Only after the socket is gone, so the next launch never meets this instance's.
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

std::optional<SingleInstance::Peer> SingleInstance::accept_peer() {
  for (;;) {
    Fd peer(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
    if (peer.get() < 0) return std::nullopt;  // none waiting (EAGAIN) or the call failed
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(peer.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
      continue;  // another user's connection is closed unread
    }
    return Peer(peer.release());
  }
}

std::optional<Handover> SingleInstance::accept_one(std::chrono::milliseconds limit) {
  auto peer = accept_peer();
  if (!peer) return std::nullopt;
  auto handover = peer->read(limit);
  if (handover) peer->acknowledge();
  return handover;
}

SingleInstance::Peer::~Peer() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<Handover> SingleInstance::Peer::read(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::array<unsigned char, wire::handover_header_bytes> header{};
  if (!read_all(fd_, reinterpret_cast<char*>(header.data()), header.size(), deadline)) return std::nullopt;
  const std::size_t size = wire::handover_body_size(header);
  if (size > max_handover_bytes) return std::nullopt;
  std::string body(size, '\0');
  if (!read_all(fd_, body.data(), size, deadline)) return std::nullopt;
  return wire::decode_handover_body(body);
}

void SingleInstance::Peer::acknowledge() { (void)write_all(fd_, "1", 1); }

void SingleInstance::Peer::refuse(std::string_view why) {
  const std::string answer = "0" + std::string(why.substr(0, max_refusal_bytes));
  (void)write_all(fd_, answer.data(), answer.size());
}

// ---------------------------------------------------------------- the session's end signals

namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};
// The pipe's write end for the handler, which can reach nothing else; -1 when none is installed.
std::atomic<int> end_signal_pipe{-1};

void set_end_signal_action(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = handler == SIG_DFL ? 0 : SA_RESTART;
  for (int sig : kEndSignals) ::sigaction(sig, &action, nullptr);
}

// How many end signals came; two may reach two threads at the same moment, before either
// handler has put the default action back.
std::atomic<int> end_signals_seen{0};

void on_end_signal(int sig) {
  const int saved = errno;
  set_end_signal_action(SIG_DFL);
  if (end_signals_seen.fetch_add(1) > 0) {
    // Masked while this handler runs, so it takes effect (the default: the end) on its return.
    (void)::raise(sig);
    errno = saved;
    return;
  }
  const int fd = end_signal_pipe.load();
  const auto byte = static_cast<unsigned char>(sig);
  if (fd >= 0) (void)!::write(fd, &byte, 1);
  errno = saved;
}

}  // namespace

Result<EndSignals> EndSignals::install() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return cv::unexpected(errno_error("pipe"));
  int none = -1;
  if (!end_signal_pipe.compare_exchange_strong(none, fds[1])) {
    ::close(fds[0]);
    ::close(fds[1]);
    return fail(ErrorKind::invalid_argument, "the end signals are already watched");
  }
  end_signals_seen.store(0);
  set_end_signal_action(on_end_signal);
  return EndSignals(fds[0], fds[1]);
}

EndSignals::EndSignals(EndSignals&& other) noexcept
    : read_fd_(std::exchange(other.read_fd_, -1)), write_fd_(std::exchange(other.write_fd_, -1)) {}

EndSignals::~EndSignals() {
  if (write_fd_ < 0) return;
  set_end_signal_action(SIG_DFL);
  end_signal_pipe.store(-1);
  ::close(write_fd_);
  ::close(read_fd_);
}

std::optional<int> EndSignals::take() {
  unsigned char byte = 0;
  ssize_t n;
  do {
    n = ::read(read_fd_, &byte, 1);
  } while (n < 0 && errno == EINTR);
  if (n != 1) return std::nullopt;
  return static_cast<int>(byte);
}

// ---------------------------------------------------------------- autostart

namespace {

constexpr const char* kGnomeAutostartEnabled = "X-GNOME-Autostart-enabled";

// Whether the session starts an entry at log-in, read with GLib's own desktop-entry reader as the
// sessions read it: an entry that does not load, or has no desktop group, is not started; one
// marked Hidden is deleted for the desktop; GNOME's session leaves out one whose
// X-GNOME-Autostart-enabled is there and not true (a value that is no boolean included).
bool started_at_log_in(std::string_view text) {
  const GOwned<GKeyFile, &g_key_file_unref> file(g_key_file_new());
  if (!g_key_file_load_from_data(file.get(), text.data(), text.size(), G_KEY_FILE_NONE, nullptr)) return false;
  const char* group = G_KEY_FILE_DESKTOP_GROUP;
  if (!g_key_file_has_group(file.get(), group)) return false;
  if (g_key_file_get_boolean(file.get(), group, G_KEY_FILE_DESKTOP_KEY_HIDDEN, nullptr)) return false;
  return !g_key_file_has_key(file.get(), group, kGnomeAutostartEnabled, nullptr) ||
         g_key_file_get_boolean(file.get(), group, kGnomeAutostartEnabled, nullptr);
}

}  // namespace

XdgAutostart::XdgAutostart(std::string desktop_id, std::string app_name, std::filesystem::path executable,
                           std::vector<std::string> extra_args, EnvLookup env, std::vector<std::string> former_ids)
    : desktop_id_(std::move(desktop_id)),
      former_ids_(std::move(former_ids)),
      app_name_(std::move(app_name)),
      executable_(std::move(executable)),
      extra_args_(std::move(extra_args)),
      env_(std::move(env)) {}

Result<std::filesystem::path> XdgAutostart::entry_path() const { return path_of(desktop_id_); }

Result<std::filesystem::path> XdgAutostart::path_of(std::string_view id) const {
  std::filesystem::path config;
  if (auto xdg = env_("XDG_CONFIG_HOME"); xdg && std::filesystem::path(*xdg).is_absolute()) {
    config = *xdg;
  } else if (auto home = env_("HOME"); home && std::filesystem::path(*home).is_absolute()) {
    config = std::filesystem::path(*home) / ".config";
  } else {
    return fail(ErrorKind::io, "neither XDG_CONFIG_HOME nor HOME names an absolute folder");
  }
  return config / "autostart" / (std::string(id) + ".desktop");
}

std::string XdgAutostart::exec_line() const {
  // Each argument double-quoted with ", `, $ and \ escaped; % doubled because Exec expands
  // field codes; then the string-value rule of desktop entries doubles every backslash.
  auto quote = [](std::string_view arg) {
    std::string quoted = "\"";
    for (char c : arg) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
      if (c == '%') quoted += '%';
      quoted += c;
    }
    quoted += '"';
    std::string value;
    for (char c : quoted) {
      if (c == '\\') value += '\\';
      value += c;
    }
    return value;
  };
  std::string line = quote(executable_.string());
  // The desktop looks the first word up as it is written, before it expands %%: a path holding
  // % is started through env, whose name has none.
  if (executable_.string().find('%') != std::string::npos) line = "env " + line;
  for (const auto& a : extra_args_) line += " " + quote(a);
  return line;
}

std::string XdgAutostart::entry_text() const {
  return "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + app_name_ + "\nExec=" + exec_line() +
         "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

Result<std::vector<std::filesystem::path>> XdgAutostart::former_paths() const {
  std::vector<std::filesystem::path> paths;
  for (const auto& id : former_ids_) {
    auto path = path_of(id);
    if (!path) return cv::unexpected(path.error());
    paths.push_back(std::move(*path));
  }
  return paths;
}

Result<bool> XdgAutostart::is_enabled() {
  auto paths = former_paths();
  if (!paths) return cv::unexpected(paths.error());
  auto path = entry_path();
  if (!path) return cv::unexpected(path.error());
  paths->insert(paths->begin(), *path);
  // An entry that the desktop does not start is off, though its file is there; switched on, it
  // is written anew.
  for (const auto& p : *paths) {
    std::error_code ec;
    const bool exists = std::filesystem::is_regular_file(p, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) return fail(ErrorKind::io, ec.message());
    if (!exists) continue;
    auto text = read_whole_file(p);
    if (!text) return fail(ErrorKind::io, p.string() + ": " + text.error().message());
    if (started_at_log_in(*text)) return true;
  }
  return false;
}

Result<> XdgAutostart::refresh() {
  auto enabled = is_enabled();
  if (!enabled) return cv::unexpected(enabled.error());
  if (!*enabled) return {};
  auto path = entry_path();
  if (!path) return cv::unexpected(path.error());
  bool current = false;
  if (auto text = read_whole_file(*path)) current = *text == entry_text();
  std::error_code ec;
  if (auto formers = former_paths())
    for (const auto& former : *formers) current = current && !std::filesystem::exists(former, ec);
  return current ? Result<>{} : enable();
}

Result<> XdgAutostart::enable() {
  auto path = entry_path();
  if (!path) return cv::unexpected(path.error());
  auto has_control = [](std::string_view s) {
    return std::ranges::any_of(s, [](char c) { return static_cast<unsigned char>(c) < 0x20; });
  };
  if (has_control(executable_.string()) || has_control(app_name_) || std::ranges::any_of(extra_args_, has_control)) {
    return fail(ErrorKind::invalid_argument, "a line break cannot go into a desktop entry");
  }
  std::error_code ec;
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec) return fail(ErrorKind::io, path->parent_path().string() + ": " + ec.message());
  const auto temp = path->parent_path() / ("." + path->filename().string() + ".tmp");
  {
    std::ofstream out(temp, std::ios::trunc);
    out << entry_text();
    out.flush();
    if (!out) return fail(ErrorKind::io, "cannot write " + temp.string());
  }
  std::filesystem::rename(temp, *path, ec);
  if (ec) return fail(ErrorKind::io, path->string() + ": " + ec.message());
  return remove_former();
}

Result<> XdgAutostart::remove_former() {
  auto paths = former_paths();
  if (!paths) return cv::unexpected(paths.error());
  for (const auto& former : *paths) {
    std::error_code ec;
    std::filesystem::remove(former, ec);
    if (ec) return fail(ErrorKind::io, former.string() + ": " + ec.message());
  }
  return {};
}

Result<> XdgAutostart::disable() {
  auto path = entry_path();
  if (!path) return cv::unexpected(path.error());
  std::error_code ec;
  std::filesystem::remove(*path, ec);
  if (ec) return fail(ErrorKind::io, path->string() + ": " + ec.message());
  return remove_former();
}

// ---------------------------------------------------------------- accelerators

std::optional<std::string> keybinder_accelerator(std::string_view canonical) {
  std::vector<std::string> tokens;
  std::size_t start = 0;
  while (true) {
    const auto plus = canonical.find('+', start);
    tokens.emplace_back(canonical.substr(start, plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  std::string out;
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    const std::string m = lower(tokens[i]);
    if (m == "super") out += "<Super>";
    else if (m == "ctrl") out += "<Ctrl>";
    else if (m == "alt") out += "<Alt>";
    else if (m == "shift") out += "<Shift>";
    else return std::nullopt;
  }
  const std::string key = tokens.back();
  if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0]))) return out + lower(key);
  if (lower(key) == "space") return out + "space";
  if ((key.size() == 2 || key.size() == 3) && (key[0] == 'F' || key[0] == 'f') &&
      std::all_of(key.begin() + 1, key.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    const int n = std::stoi(key.substr(1));
    if (n >= 1 && n <= 24) return out + "F" + std::to_string(n);
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- URL opener

Result<int> XdgUrlOpener::start(std::string_view url) const {
  if (!is_external_url(url)) return fail(ErrorKind::url_refused, std::string(url));
  // Found before forking: between fork and exec only async-signal-safe calls may run.
  gchar* found = g_find_program_in_path("xdg-open");
  if (found == nullptr) return fail(ErrorKind::platform, "cannot start xdg-open: not found");
  std::string program = found;
  g_free(found);
  std::string target(url);
  std::array<char*, 3> argv{program.data(), target.data(), nullptr};
  const auto child_umask = static_cast<mode_t>(child_umask_);
  const pid_t pid = ::fork();
  if (pid < 0) return fail(ErrorKind::platform, std::string("cannot start xdg-open: ") + std::strerror(errno));
  if (pid == 0) {
    // The desktop's handler gets the user's umask: files it saves are the user's usual kind.
    ::umask(child_umask);
    ::execve(program.c_str(), argv.data(), environ);
    ::_exit(127);
  }
  return static_cast<int>(pid);
}

namespace {

// The toolkit's main loop reaps it when it ends, so no thread of ours waits for it.
void reap_later(int pid) {
  g_child_watch_add(
      pid, [](GPid, gint, gpointer) {}, nullptr);
}

}  // namespace

Result<> XdgUrlOpener::open(std::string_view url) {
  auto pid = start(url);
  if (!pid) return cv::unexpected(pid.error());
  // xdg-open hands the URL to the desktop's handler and ends quickly.
  reap_later(*pid);
  return {};
}

Result<> XdgUrlOpener::open_watched(std::string_view url, std::chrono::milliseconds patience) {
  auto pid = start(url);
  if (!pid) return cv::unexpected(pid.error());
  // Some handlers keep xdg-open waiting while the browser they started runs: one still at work
  // after `patience` has taken the URL, and the main loop reaps it later.
  const cv::UniqueFd held(static_cast<int>(::syscall(SYS_pidfd_open, *pid, 0)));
  if (!held) {
    reap_later(*pid);
    return {};
  }
  pollfd p{held.get(), POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + patience;
  int ready = 0;
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    ready = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
    if (ready >= 0 || errno != EINTR) break;
  }
  if (ready <= 0) {
    reap_later(*pid);
    return {};
  }
  int status = 0;
  while (::waitpid(*pid, &status, 0) < 0) {
    if (errno != EINTR) return {};
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  return fail(ErrorKind::platform, xdg_open_failure(url, status));
}

std::string xdg_open_failure(std::string_view url, int status) {
  const std::string head = "xdg-open could not open " + std::string(url) + ": ";
  if (WIFSIGNALED(status)) return head + "it was ended by signal " + std::to_string(WTERMSIG(status));
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::string meaning;
  switch (code) {
    case 1: meaning = "it did not understand its arguments"; break;
    case 2: meaning = "what it was given does not exist"; break;
    case 3: meaning = "no program to open it with was found"; break;
    case 4: meaning = "the program it chose failed"; break;
    case 127: meaning = "it could not be run"; break;
    default: meaning = "it failed"; break;
  }
  return head + meaning + " (exit status " + std::to_string(code) + ")";
}

}  // namespace cv::shell::gtk
