/*
 * Finds processes by a unique variable in their environment and ends them, wherever they moved in
 * groups or sessions. new_process_mark makes the name and value, which the caller must put in the
 * environment of what it starts. end_marked then scans /proc, sends SIGTERM to those that
 * environment_holds accepts, and kills what outlasts the grace time.
 */
#include "cv/process/marked.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "cv/process/held.hpp"
#include "cv/unique_fd.hpp"

namespace cv::process {

namespace {

// The most of an environment block read: a mark set by us sits among the
// child's own variables, far before this.
constexpr std::size_t kLargestBlock = 1 << 20;

// Returns what could be read, and an empty text when the file cannot be opened. The size is tested
// before each read, so the result may pass the limit by less than one buffer.
std::string read_block(const std::string& path) {
  std::string block;
  const cv::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return block;
  char buffer[16384];
  while (block.size() < kLargestBlock) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    block.append(buffer, static_cast<std::size_t>(n));
  }
  return block;
}

// Every process id under /proc but ours.
std::vector<pid_t> process_ids() {
  std::vector<pid_t> ids;
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return ids;
  const pid_t self = ::getpid();
  while (const dirent* entry = ::readdir(dir)) {
    pid_t pid = 0;
    const char* c = entry->d_name;
    for (; *c >= '0' && *c <= '9'; ++c) {
      // Stops before the next digit could overflow: 100000000 * 10 + 9 still fits. The unread
      // digit then fails the end-of-name test below, so the entry is dropped.
      if (pid > 100000000) break;
      pid = pid * 10 + (*c - '0');
    }
    if (*c == '\0' && pid > 1 && pid != self) ids.push_back(pid);
  }
  ::closedir(dir);
  return ids;
}

}  // namespace

ProcessMark new_process_mark(std::string_view name) {
  unsigned char bytes[16] = {};
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  constexpr char kHex[] = "0123456789abcdef";
  std::string value;
  // Two digits a byte, high half first: 0xaf becomes "af", and 16 bytes give 32 characters.
  for (const unsigned char b : bytes) {
    value += kHex[b >> 4];
    value += kHex[b & 15];
  }
  // Without randomness the process id and the clock still keep runs apart.
  value += "-" + std::to_string(::getpid()) + "-" +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  return {std::string(name), std::move(value)};
}

bool environment_holds(std::string_view block, const ProcessMark& mark) {
  if (mark.name.empty()) return false;
  while (!block.empty()) {
    const std::size_t end = block.find('\0');
    if (end == std::string_view::npos) return false;  // cut short: not a whole entry
    const std::string_view entry = block.substr(0, end);
    // The exact length makes the other tests enough. For CV_MARK and abc it is 7 + 1 + 3 = 11, so
    // CV_MARK=abcd with 12 fails.
    if (entry.size() == mark.name.size() + 1 + mark.value.size() && entry.starts_with(mark.name) &&
        entry[mark.name.size()] == '=' && entry.ends_with(mark.value))
      return true;
    block.remove_prefix(end + 1);
  }
  return false;
}

std::size_t end_marked(const ProcessMark& mark, std::chrono::milliseconds grace) {
  std::vector<HeldProcess> found;
  for (const pid_t pid : process_ids()) {
    auto held = HeldProcess::hold(static_cast<std::uint32_t>(pid));
    if (!held) continue;  // gone, or a kernel without process descriptors
    // Read after the process is held: the block is that process's.
    if (!environment_holds(read_block("/proc/" + std::to_string(pid) + "/environ"), mark)) continue;
    if (held->signal(SIGTERM)) found.push_back(std::move(*held));
  }
  // Counts those that took SIGTERM, whether they end by it or need SIGKILL later.
  const std::size_t count = found.size();
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (!found.empty()) {
    std::vector<pollfd> fds;
    // Rebuilt in the order of found on each turn, so that index i means the same process in both
    // lists.
    for (const auto& held : found) fds.push_back({held.descriptor().get(), POLLIN, 0});
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) break;
    std::vector<HeldProcess> left_over;
    for (std::size_t i = 0; i < fds.size(); ++i)
      if (fds[i].revents == 0) left_over.push_back(std::move(found[i]));
    found = std::move(left_over);
  }
  for (const auto& held : found) (void)held.signal(SIGKILL);
  return count;
}

}  // namespace cv::process
