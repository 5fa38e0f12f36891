/*
 * Opens regular files without blocking and reads them by offset under a byte limit: whole, from
 * the tail, or line by line from the end. Opening goes through one helper that hands back a raw
 * descriptor, which its callers wrap at once so that it gets closed. The backward reader puts
 * blocks in front of a buffer and cuts lines off its end, so its buffer, offset and flags must
 * stay in step from call to call.
 */
#include "files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cv/unique_fd.hpp"

namespace cv::ai_usage::detail {
namespace {

using Fd = cv::UniqueFd;

cv::unexpected<std::string> system_error(int err) { return cv::unexpected(std::string(std::strerror(err))); }

// Opens a regular file for reading and gives its size.
cv::expected<std::pair<int, std::size_t>, std::string> open_regular(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open of a named pipe without a writer from waiting, since the file's type
  // can be checked only afterwards.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return system_error(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved first, because close may overwrite errno.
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
  // The byte beyond the limit tells a file of exactly `limit` bytes from a longer one. With 10
  // bytes expected and a limit of 100 the buffer starts at 11, and the spare byte lets the last
  // read return 0 without growing the buffer.
  out.resize(std::min(expected, limit) + 1);
  std::size_t have = 0;
  for (;;) {
    if (have == out.size()) {
      // A full buffer of limit + 1 bytes proves that the file is too long.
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

cv::expected<std::string, std::string> read_tail(const std::filesystem::path& path, std::size_t tail_bytes) {
  auto opened = open_regular(path);
  if (!opened) return cv::unexpected(opened.error());
  const Fd fd(opened->first);
  const std::size_t size = opened->second;
  // For a size of 100 and a tail of 30, reading starts at 70, expects 30 bytes and accepts up to
  // 60, which leaves room for text appended meanwhile.
  const std::size_t offset = size > tail_bytes ? size - tail_bytes : 0;
  return read_from(fd.get(), offset, size - offset, 2 * tail_bytes);
}

cv::expected<RegularFile, std::string> RegularFile::open(const std::filesystem::path& path) {
  auto opened = open_regular(path);
  if (!opened) return cv::unexpected(opened.error());
  return RegularFile(Fd(opened->first), opened->second);
}

cv::expected<std::size_t, std::string> RegularFile::read_at(std::size_t offset, std::span<char> into) const {
  std::size_t have = 0;
  while (have < into.size()) {
    const ssize_t n = ::pread(fd_.get(), into.data() + have, into.size() - have, static_cast<off_t>(offset + have));
    if (n < 0) {
      if (errno == EINTR) continue;
      return system_error(errno);
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  return have;
}

BackwardLines::BackwardLines(ReadAt read_at, std::size_t size, Limits limits)
    : read_at_(std::move(read_at)),
      floor_(size > limits.max_bytes ? size - limits.max_bytes : 0),
      limits_(limits),
      held_start_(size) {
  // A block of 0 would let read_earlier report progress without moving, and next would loop for
  // ever.
  limits_.block = std::max<std::size_t>(limits_.block, 1);
}

cv::expected<bool, std::string> BackwardLines::read_earlier() {
  if (held_start_ == floor_) return false;
  // The block is shortened where it would pass the floor: with held_start_ 10, floor_ 7 and blocks
  // of 4, reading starts at 7.
  const std::size_t from = held_start_ - std::min(limits_.block, held_start_ - floor_);
  std::string block(held_start_ - from, '\0');
  auto n = read_at_(from, block);
  if (!n) return cv::unexpected(n.error());
  bytes_read_ += *n;
  // What was there when the size was taken is gone: the file was cut short meanwhile.
  if (*n != block.size()) return cv::unexpected(std::string("file changed while read"));
  held_.insert(0, block);
  held_start_ = from;
  return true;
}

cv::expected<std::optional<std::string_view>, std::string> BackwardLines::next() {
  if (done_) return std::nullopt;
  if (!started_) {
    started_ = true;
    auto more = read_earlier();
    if (!more) return cv::unexpected(more.error());
    if (!*more) {
      done_ = true;
      return std::nullopt;
    }
    // After a true from read_earlier at least one byte is held, so back() is valid.
    terminated_ = held_.back() == '\n';
    if (terminated_) held_.pop_back();
  }
  for (;;) {
    // Without a newline in the buffer, the line's start is still unknown and an earlier block is
    // needed.
    const void* nl = held_.empty() ? nullptr : ::memrchr(held_.data(), '\n', held_.size());
    if (nl != nullptr) {
      const auto at = static_cast<std::size_t>(static_cast<const char*>(nl) - held_.data());
      // Copied out, so that the buffer keeps only what comes before it.
      line_.assign(held_, at + 1);
      held_.resize(at);
      std::string_view line = line_;
      if (terminated_ && line.ends_with('\r')) line.remove_suffix(1);
      // What is left in the buffer ended in the newline just cut off.
      terminated_ = true;
      return line;
    }
    if (held_.size() > limits_.longest_line) {
      // Too long to be one of the lines looked for: skipped up to the newline before it.
      held_.clear();
      // Each block without a newline is dropped after the search, so that a very long line costs
      // no more memory than one block.
      for (;;) {
        auto more = read_earlier();
        if (!more) return cv::unexpected(more.error());
        if (!*more) {
          done_ = true;
          return std::nullopt;
        }
        if (const void* before = ::memrchr(held_.data(), '\n', held_.size())) {
          held_.resize(static_cast<std::size_t>(static_cast<const char*>(before) - held_.data()));
          terminated_ = true;
          break;
        }
        held_.clear();
      }
      continue;
    }
    auto more = read_earlier();
    if (!more) return cv::unexpected(more.error());
    if (*more) continue;
    done_ = true;
    // The first line of the text, unless the bytes before it were not read.
    if (floor_ > 0) return std::nullopt;
    line_ = std::move(held_);
    held_.clear();
    std::string_view line = line_;
    if (terminated_ && line.ends_with('\r')) line.remove_suffix(1);
    return line;
  }
}

}  // namespace cv::ai_usage::detail
