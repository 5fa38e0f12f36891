#include "folder_size.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <string_view>
#include <thread>
#include <vector>

#include "cv/rt/thread.hpp"

namespace cv::runtimes {

namespace {

// Opens a folder without following a link in its last component, so that a
// folder swapped for a link between listing and opening is not entered.
DIR* open_folder(const std::filesystem::path& folder, bool follow) {
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
  const int fd = ::open(folder.c_str(), flags);
  if (fd < 0) return nullptr;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) ::close(fd);
  return dir;
}

}  // namespace

std::uint64_t folder_size(const std::filesystem::path& folder) {
  std::uint64_t total = 0;
  std::vector<std::filesystem::path> stack{folder};
  bool first = true;
  while (!stack.empty()) {
    const std::filesystem::path current = std::move(stack.back());
    stack.pop_back();
    // The folder asked about may itself be reached through a link; nothing
    // found inside is.
    DIR* dir = open_folder(current, first);
    first = false;
    if (dir == nullptr) continue;
    while (const dirent* e = ::readdir(dir)) {
      const std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      struct stat st {};
      if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(st.st_mode)) stack.push_back(current / name);
      else if (st.st_size > 0) total += static_cast<std::uint64_t>(st.st_size);
    }
    ::closedir(dir);
  }
  return total;
}

std::vector<std::uint64_t> folder_sizes(const std::vector<std::filesystem::path>& folders) {
  // Past four walkers the kernel's own lookups, not the cores, set the pace.
  constexpr std::size_t kMostWalkers = 4;
  std::vector<std::uint64_t> sizes(folders.size(), 0);
  std::atomic<std::size_t> next{0};
  const auto walk = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < folders.size();) sizes[i] = folder_size(folders[i]);
  };
  const std::size_t cores = std::max<std::size_t>(1, std::thread::hardware_concurrency());
  const std::size_t walkers = std::min({folders.size(), cores, kMostWalkers});
  std::vector<rt::Thread> helpers;
  for (std::size_t i = 1; i < walkers; ++i)
    if (auto thread = rt::spawn_named_thread("cv-sizes", walk)) helpers.push_back(std::move(*thread));
  walk();
  for (auto& thread : helpers) (void)thread.join();
  return sizes;
}

namespace {

// A folder changed this recently may change again within the same tick of
// the file system's clock without its time moving: its size is not kept.
constexpr long long kRacySeconds = 2;

struct Stamp {
  std::string text;
  long long newest = 0;  // the latest modification time seen, in seconds
};

void add_stamp(Stamp& stamp, const struct stat& st) {
  const long long fields[] = {static_cast<long long>(st.st_dev), static_cast<long long>(st.st_ino),
                              static_cast<long long>(st.st_nlink), static_cast<long long>(st.st_mtim.tv_sec),
                              static_cast<long long>(st.st_mtim.tv_nsec)};
  for (const long long f : fields) stamp.text.append(std::to_string(f)).push_back(',');
  stamp.text.push_back(';');
  stamp.newest = std::max<long long>(stamp.newest, st.st_mtim.tv_sec);
}

// Adds the stamps of the folders inside `dir` (links not followed), and with
// `depth` above 1 those of the folders inside them.
void add_inner_stamps(Stamp& stamp, int dir_fd, int depth) {
  DIR* dir = ::fdopendir(dir_fd);
  if (dir == nullptr) {
    ::close(dir_fd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (e->d_type != DT_DIR && e->d_type != DT_UNKNOWN) continue;
    names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    struct stat st {};
    if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
    stamp.text.append(name).push_back('=');
    add_stamp(stamp, st);
    if (depth <= 1) continue;
    const int inner = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (inner >= 0) add_inner_stamps(stamp, inner, depth - 1);
    stamp.text.push_back('|');
  }
  ::closedir(dir);
}

}  // namespace

std::string folder_stamp(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return {};
  }
  Stamp stamp;
  add_stamp(stamp, st);
  add_inner_stamps(stamp, fd, 2);
  if (stamp.newest >= static_cast<long long>(::time(nullptr)) - kRacySeconds) return {};
  return std::move(stamp.text);
}

std::vector<std::uint64_t> SizeMemo::sizes(const std::vector<std::filesystem::path>& folders) {
  std::vector<std::string> stamps;
  stamps.reserve(folders.size());
  for (const auto& folder : folders) stamps.push_back(folder_stamp(folder));
  std::vector<std::uint64_t> out(folders.size(), 0);
  std::vector<std::filesystem::path> to_walk;
  std::vector<std::size_t> at;
  {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < folders.size(); ++i) {
      const auto it = entries_.find(folders[i]);
      // A folder that cannot be opened, or changed just now, has no stamp and is never taken as unchanged.
      if (it != entries_.end() && !stamps[i].empty() && it->second.stamp == stamps[i]) {
        out[i] = it->second.bytes;
      } else {
        to_walk.push_back(folders[i]);
        at.push_back(i);
      }
    }
  }
  const std::vector<std::uint64_t> walked = folder_sizes(to_walk);
  for (std::size_t j = 0; j < at.size(); ++j) out[at[j]] = walked[j];
  std::map<std::filesystem::path, Entry> kept;
  for (std::size_t i = 0; i < folders.size(); ++i) kept.insert_or_assign(folders[i], Entry{stamps[i], out[i]});
  std::lock_guard lock(mutex_);
  entries_ = std::move(kept);
  return out;
}

void SizeMemo::set(std::vector<records::InstalledVersion>& versions,
                   const std::vector<std::filesystem::path>& folders) {
  const std::vector<std::uint64_t> found = sizes(folders);
  for (std::size_t i = 0; i < versions.size() && i < found.size(); ++i) versions[i].bytes = found[i];
}

}  // namespace cv::runtimes
