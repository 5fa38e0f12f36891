#include "cv/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "cv/unique_fd.hpp"

namespace cv {

std::error_code write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_code();
    }
    if (n == 0) return std::make_error_code(std::errc::io_error);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

cv::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path, std::size_t limit) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) return cv::unexpected(errno_code());
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return cv::unexpected(errno_code());
  if (S_ISDIR(st.st_mode)) return cv::unexpected(std::error_code(EISDIR, std::generic_category()));
  if (!S_ISREG(st.st_mode)) return cv::unexpected(std::error_code(EINVAL, std::generic_category()));
  std::string out;
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return cv::unexpected(errno_code());
    }
    if (n == 0) break;
    if (out.size() + static_cast<std::size_t>(n) > limit)
      return cv::unexpected(std::error_code(EFBIG, std::generic_category()));
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

std::error_code write_whole_file(const std::filesystem::path& path, std::string_view bytes, WriteMode how,
                                 mode_t mode) {
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | (how == WriteMode::CreateNew ? O_EXCL : O_TRUNC);
  UniqueFd fd(::open(path.c_str(), flags, mode));
  if (!fd) return errno_code();
  if (auto e = write_all(fd.get(), bytes)) return e;
  return fd.close();
}

}  // namespace cv
