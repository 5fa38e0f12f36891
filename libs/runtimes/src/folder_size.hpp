// The disk use of an installed version, as the versions tab shows it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "cv/records/runtimes.hpp"

namespace cv::runtimes {

// The total length of everything below `folder` that is no folder, links
// counted by their own length and never followed; what cannot be read is
// skipped (0 for a folder that cannot be listed).
std::uint64_t folder_size(const std::filesystem::path& folder);

// The `folder_size` of each of `folders`, in their order. The walks share a
// few threads: sizing costs one stat per file, and a manager with many
// versions holds tens of thousands of files. A thread that cannot start
// leaves its share to the others; the answer is the same either way.
std::vector<std::uint64_t> folder_sizes(const std::vector<std::filesystem::path>& folders);

// What sizing a version folder again would have to reckon with: the folder
// and every folder one and two levels below it (bin, lib, lib/rustlib,
// lib/node_modules), each by its inode and modification time. Installing or
// removing anything (a toolchain component, a global package) changes one of
// them; a file rewritten in place deeper down does not. Empty (never equal to
// a kept one) for a folder that cannot be opened or that changed in the last
// two seconds, within the file system clock's coarse tick of a change to come.
std::string folder_stamp(const std::filesystem::path& folder);

// The sizes a back end measured, kept per folder while its `folder_stamp`
// stays the same: the cached scan of a version tab holding two toolchains
// (over 100,000 files) costs a few dozen stats instead of a walk. A new
// detection builds new back ends and so measures afresh. Safe to use from
// several threads; the walks run with no lock held.
class SizeMemo {
 public:
  // `folder_sizes` of `folders`, walking only those whose stamp changed. The
  // memo keeps only these folders afterwards.
  std::vector<std::uint64_t> sizes(const std::vector<std::filesystem::path>& folders);
  // Sets each installed version's `bytes` to the size of the folder at the same place.
  void set(std::vector<records::InstalledVersion>& versions, const std::vector<std::filesystem::path>& folders);

 private:
  struct Entry {
    std::string stamp;
    std::uint64_t bytes = 0;
  };
  std::mutex mutex_;
  std::map<std::filesystem::path, Entry> entries_;
};

}  // namespace cv::runtimes
