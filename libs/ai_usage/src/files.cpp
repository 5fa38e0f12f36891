#include "files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cv/unique_fd.hpp"

namespace cv::ai_usage::detail {
namespace {

using Fd = cv::UniqueFd;

cv::unexpected<std::string> system_error(int err) { return cv::unexpected(std::string(std::strerror(err))); }

// Opens a regular file for reading and gives its size.
cv::expected<std::pair<int, std::size_t>, std::string> open_regular(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return system_error(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return system_error(err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return cv::unexpected(std::string(S_ISDIR(st.st_mode) ? "Is a directory" : "not a regular file"));
  }
  return std::pair{fd, static_cast<std::size_t>(st.st_size)};
}

// Reads from `offset` until the end, failing once more than `limit` bytes came.
cv::expected<std::string, std::string> read_from(int fd, std::size_t offset, std::size_t expected, std::size_t limit) {
  std::string out;
  out.resize(std::min(expected, limit) + 1);
  std::size_t have = 0;
  for (;;) {
    if (have == out.size()) {
      if (out.size() > limit) return cv::unexpected(std::string("file too large"));
      out.resize(std::min(out.size() * 2, limit + 1));
    }
    const ssize_t n = ::pread(fd, out.data() + have, out.size() - have, static_cast<off_t>(offset + have));
    if (n < 0) {
      if (errno == EINTR) continue;
      return system_error(errno);
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  if (have > limit) return cv::unexpected(std::string("file too large"));
  out.resize(have);
  return out;
}

}  // namespace

cv::expected<std::string, std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes) {
  auto opened = open_regular(path);
  if (!opened) return cv::unexpected(opened.error());
  const Fd fd(opened->first);
  return read_from(fd.get(), 0, opened->second, max_bytes);
}

namespace {

// The tail and whether it begins inside the file.
cv::expected<std::pair<std::string, bool>, std::string> tail_of(const std::filesystem::path& path,
                                                                std::size_t tail_bytes) {
  auto opened = open_regular(path);
  if (!opened) return cv::unexpected(opened.error());
  const Fd fd(opened->first);
  const std::size_t size = opened->second;
  const std::size_t offset = size > tail_bytes ? size - tail_bytes : 0;
  auto text = read_from(fd.get(), offset, size - offset, 2 * tail_bytes);
  if (!text) return cv::unexpected(text.error());
  return std::pair{std::move(*text), offset > 0};
}

}  // namespace

cv::expected<std::string, std::string> read_tail(const std::filesystem::path& path, std::size_t tail_bytes) {
  auto tail = tail_of(path, tail_bytes);
  if (!tail) return cv::unexpected(tail.error());
  return std::move(tail->first);
}

cv::expected<std::string, std::string> read_tail_lines(const std::filesystem::path& path, std::size_t tail_bytes) {
  auto tail = tail_of(path, tail_bytes);
  if (!tail) return cv::unexpected(tail.error());
  auto& [text, cut] = *tail;
  if (cut) {
    // The byte before the tail is unknown, so even a tail that begins a line cannot be told from one that does not.
    const std::size_t end = text.find('\n');
    text.erase(0, end == std::string::npos ? text.size() : end + 1);
  }
  return std::move(text);
}

}  // namespace cv::ai_usage::detail
