// Tests of a full disk run on a small filesystem of their own: tests/support/on-a-small-disk.sh
// mounts one over the temporary folder and names it in CV_SMALL_DISK; without it they are skipped.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

namespace cv::app::test {

// The small disk, if the test runs on one.
inline std::optional<std::filesystem::path> small_disk() {
  const char* disk = std::getenv("CV_SMALL_DISK");
  if (disk == nullptr || *disk == '\0') return std::nullopt;
  return std::filesystem::path(disk);
}

// Fills the small disk with a file of its own until the filesystem says it is full; removed again
// by empty() and at its end.
class DiskFiller {
 public:
  explicit DiskFiller(std::filesystem::path disk) : path_(std::move(disk) / "filler") {}
  ~DiskFiller() { empty(); }
  DiskFiller(const DiskFiller&) = delete;
  DiskFiller& operator=(const DiskFiller&) = delete;

  void fill() {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::vector<char> block(64 * 1024, 'x');
    // Ever smaller writes, down to one byte, so that not a block is left.
    for (std::size_t size = block.size(); size > 0; size /= 2) {
      while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
      }
    }
    ::close(fd);
  }
  void empty() { ::unlink(path_.c_str()); }

 private:
  std::filesystem::path path_;
};

// A fixture `Base` (with a TempDir `dir`) whose tests run on the small disk, with a filler for it;
// skipped where there is none.
template <class Base>
class SmallDiskFixture : public Base {
 protected:
  void SetUp() override {
    const auto disk = small_disk();
    if (!disk) GTEST_SKIP() << "runs on a small disk of its own (tests/support/on-a-small-disk.sh)";
    ASSERT_TRUE(this->dir.path().string().starts_with(disk->string())) << "the test's folder is on the small disk";
    filler.emplace(*disk);
    Base::SetUp();
  }
  std::optional<DiskFiller> filler;
};

}  // namespace cv::app::test
