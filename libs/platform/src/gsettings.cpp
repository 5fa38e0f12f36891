/*
 * Runs the gsettings command-line program and converts between its text and lists of strings. The
 * get, set, reset and list calls only build arguments; run_gsettings spawns the child, drains both
 * pipes, reaps it and turns the exit status into trimmed output or an error text. The functions
 * after them are pure text work and start no child: they take GVariant text apart, write it, or
 * join words into a shell command line.
 */
#include "cv/platform/gsettings.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include "cv/utf8.hpp"

extern char** environ;

namespace cv::platform {

namespace {

constexpr std::string_view kBlanks = " \t\r\n\f\v";

std::string_view trim(std::string_view s, std::string_view chars = kBlanks) {
  const std::size_t first = s.find_first_not_of(chars);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(chars) - first + 1);
}

std::string errno_text(std::string_view what, int err) { return std::string(what) + ": " + std::strerror(err); }

class Pipe {
 public:
  Pipe() {
    // O_CLOEXEC keeps these descriptors from leaking into the child; the copies that adddup2 makes
    // on 1 and 2 do not carry the flag and stay open.
    if (::pipe2(fds_.data(), O_CLOEXEC) != 0) fds_ = {-1, -1};
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  bool ok() const { return fds_[0] >= 0; }
  int read_end() const { return fds_[0]; }
  int write_end() const { return fds_[1]; }
  void close_read() { close_fd(fds_[0]); }
  void close_write() { close_fd(fds_[1]); }

 private:
  // Leaves -1 behind, so that an early close and the destructor do not close the same number
  // twice, which by then could belong to another file.
  static void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  std::array<int, 2> fds_{};
};

// Reads both pipes to their ends together, so that a child filling one of
// them never waits for us while we wait on the other.
void drain(Pipe& out, Pipe& err, std::string& out_text, std::string& err_text) {
  std::array<pollfd, 2> fds{pollfd{out.read_end(), POLLIN, 0}, pollfd{err.read_end(), POLLIN, 0}};
  std::array<std::string*, 2> sinks{&out_text, &err_text};
  char buffer[4096];
  int open = 2;
  while (open > 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      // Any event leads to a read, not just POLLIN: a pipe whose writer is gone may report POLLHUP
      // alone, and the read's 0 then ends it.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // poll skips negative descriptors, so the finished pipe drops out while the other is still
        // read.
        fds[i].fd = -1;
        --open;
      } else {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
}

}  // namespace

cv::expected<std::string, std::string> run_gsettings(std::span<const std::string> args) {
  Pipe out, err;
  if (!out.ok() || !err.ok()) return cv::unexpected(errno_text("cannot run gsettings", errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write_end(), 1);
  posix_spawn_file_actions_adddup2(&actions, err.write_end(), 2);
  std::vector<std::string> words{"gsettings"};
  words.insert(words.end(), args.begin(), args.end());
  // argv points into the strings of words, so words must stay unchanged until the spawn has
  // returned.
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, "gsettings", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself, so errno is not used here.
  if (spawned != 0) return cv::unexpected(errno_text("cannot run gsettings", spawned));
  // The parent's write ends must be closed before draining: while they are open the pipes never
  // reach their end, and drain would wait forever.
  out.close_write();
  err.close_write();

  std::string out_text, err_text;
  drain(out, err, out_text, err_text);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return cv::unexpected(errno_text("cannot wait for gsettings", errno));
  }
  // A child ended by a signal takes the error path below, like one with a nonzero status.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::string(trim(utf8::replace_invalid(out_text)));

  std::string joined;
  for (const auto& a : args) joined += (joined.empty() ? "" : " ") + a;
  return cv::unexpected("gsettings " + joined + ": " + std::string(trim(utf8::replace_invalid(err_text))));
}

cv::expected<std::string, std::string> gsettings_get(std::string_view schema, std::string_view key) {
  const std::string args[] = {"get", std::string(schema), std::string(key)};
  return run_gsettings(args);
}

cv::expected<void, std::string> gsettings_set(std::string_view schema, std::string_view key, std::string_view value) {
  const std::string args[] = {"set", std::string(schema), std::string(key), std::string(value)};
  if (auto r = run_gsettings(args); !r) return cv::unexpected(std::move(r.error()));
  return {};
}

cv::expected<void, std::string> gsettings_reset_recursively(std::string_view schema) {
  const std::string args[] = {"reset-recursively", std::string(schema)};
  if (auto r = run_gsettings(args); !r) return cv::unexpected(std::move(r.error()));
  return {};
}

cv::expected<std::string, std::string> gsettings_list_recursively(std::string_view schema) {
  const std::string args[] = {"list-recursively", std::string(schema)};
  return run_gsettings(args);
}

// Divides at commas, then strips blanks and outer quotes: "['a', 'b']" gives a and b, and "@as []"
// gives nothing. Text without brackets gives an empty list as well, and escapes stay as written.
std::vector<std::string> parse_gsettings_list(std::string_view text) {
  std::string_view rest = trim(text);
  while (rest.starts_with("@as")) rest.remove_prefix(3);
  rest = trim(rest);
  std::vector<std::string> items;
  if (rest.size() < 2 || rest.front() != '[' || rest.back() != ']') return items;
  rest = rest.substr(1, rest.size() - 2);
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = rest.find(',', start);
    const std::string_view item = trim(
        trim(rest.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)), "'\"");
    // Drops '' as well as the empty piece that "[]" leaves.
    if (!item.empty()) items.emplace_back(item);
    if (comma == std::string_view::npos) return items;
    start = comma + 1;
  }
}

// Collects single-quoted runs wherever they stand, so nested tuples work too: "[('xkb', 'us')]"
// gives xkb and us. Empty runs are kept, and one still open at the end of the text counts.
std::vector<std::string> quoted_strings(std::string_view text) {
  std::vector<std::string> runs;
  std::optional<std::string> run;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!run) {
      if (c == '\'') run.emplace();
    } else if (c == '\\') {
      // The escaped character is taken as it is, so \' does not end the run and \n gives a plain
      // n.
      if (i + 1 < text.size()) *run += text[++i];
    } else if (c == '\'') {
      runs.push_back(std::move(*run));
      run.reset();
    } else {
      *run += c;
    }
  }
  if (run) runs.push_back(std::move(*run));
  return runs;
}

// Escapes the two characters that quoted_strings unescapes, so a quoted text reads back unchanged.
std::string gvariant_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\'') out += "\\'";
    else out += c;
  }
  return out + "'";
}

std::string gvariant_list(std::span<const std::string> items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + gvariant_quote(items[i]);
  return out + "]";
}

std::string shell_join(std::span<const std::string> words) {
  const auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("/._-+=:,@").find(c) != std::string_view::npos;
  };
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i) out += ' ';
    const std::string& w = words[i];
    // An empty word has to be quoted as '', or it would vanish from the argument list.
    bool stays = !w.empty();
    for (char c : w) stays = stays && plain(c);
    if (stays) {
      out += w;
      continue;
    }
    out += '\'';
    for (char c : w) {
      // A quote cannot stand inside single quotes, so the run is closed, an escaped quote added
      // and a new run opened: it's becomes 'it'\''s'.
      if (c == '\'') out += "'\\''";
      else out += c;
    }
    out += '\'';
  }
  return out;
}

}  // namespace cv::platform
