#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "cv/file_io.hpp"
#include "internal.hpp"

namespace cv::clipboard::detail {

namespace {

// Closes a descriptor and removes the temp file unless it was handed on.
class TempFile {
 public:
  TempFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    ::unlink(path_.c_str());
  }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // Closes the descriptor and answers errno of close, or 0.
  int close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 ? 0 : errno;
  }

 private:
  int fd_;
  std::string path_;
};

}  // namespace

std::string picture_file_name(const Hash& hash, std::string_view ext) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name;
  name.reserve(33 + ext.size());
  for (std::size_t i = 0; i < 16; ++i) {
    name += kHex[hash[i] >> 4];
    name += kHex[hash[i] & 0xf];
  }
  name += '.';
  name += ext;
  return name;
}

bool is_plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

cv::expected<void, std::string> create_images_dir(const std::filesystem::path& dir) {
  // Pictures go into a folder of ours, never through a link in its place.
  if (auto ec = make_private_dir(dir)) return cv::unexpected(ec.message());
  return {};
}

cv::expected<bool, std::error_code> write_picture_once(const std::filesystem::path& dir, const std::string& name,
                                                       std::span<const std::uint8_t> bytes) {
  const auto failure = [](int error) { return cv::unexpected(std::error_code(error, std::generic_category())); };
  const std::filesystem::path target = dir / name;
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0) return false;
  // The temp name is no stored blob, so a file left by a crash goes with the
  // next orphan sweep.
  std::string temp_path = (dir / ("." + name + ".XXXXXX")).string();
  const int fd = ::mkstemp(temp_path.data());  // 0600
  if (fd < 0) return failure(errno);
  TempFile temp(fd, std::move(temp_path));
  if (auto e = write_all(temp.fd(), bytes)) return cv::unexpected(e);
  if (::fsync(temp.fd()) != 0) return failure(errno);
  if (const int error = temp.close(); error != 0) return failure(error);
  // Neither call replaces: a name that appeared meanwhile keeps its file.
  // link() serves the file systems without the no-replace rename.
  if (::renameat2(AT_FDCWD, temp.path().c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS) return failure(errno);
  if (::link(temp.path().c_str(), target.c_str()) != 0) {
    if (errno == EEXIST) return false;
    return failure(errno);
  }
  return true;
}

void remove_file(const std::filesystem::path& path) { (void)::unlink(path.c_str()); }

}  // namespace cv::clipboard::detail
