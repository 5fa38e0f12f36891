#include "folder_size.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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

void set_folder_sizes(std::vector<records::InstalledVersion>& versions,
                      const std::vector<std::filesystem::path>& folders) {
  const std::vector<std::uint64_t> sizes = folder_sizes(folders);
  for (std::size_t i = 0; i < versions.size() && i < sizes.size(); ++i) versions[i].bytes = sizes[i];
}

}  // namespace cv::runtimes
