// Reading the files of other programs without letting them stall or flood us:
// only regular files are read (a named pipe would block for ever), and no
// more than the caller's limit.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cv/expected.hpp"
#include "cv/unique_fd.hpp"

namespace cv::ai_usage::detail {

// The whole file; fails with the system's text for the failure.
cv::expected<std::string, std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes);

// The last `tail_bytes` of the file as its size stood when it was opened, and
// whatever was appended while it was read, up to as much again.
cv::expected<std::string, std::string> read_tail(const std::filesystem::path& path, std::size_t tail_bytes);

// A regular file opened for reading, with its size as it stood when opened.
class RegularFile {
 public:
  static cv::expected<RegularFile, std::string> open(const std::filesystem::path& path);
  std::size_t size() const { return size_; }
  // Fills `into` from `offset` as far as the file goes: the count read, or the system's text for the failure.
  cv::expected<std::size_t, std::string> read_at(std::size_t offset, std::span<char> into) const;

 private:
  RegularFile(cv::UniqueFd fd, std::size_t size) : fd_(std::move(fd)), size_(size) {}
  cv::UniqueFd fd_;
  std::size_t size_;
};

// The lines of a text of `size` bytes from the last to the first, read from its end a block at
// a time, so that finding something near the end of a big file reads only that end. Lines are
// those of LinesFromEnd. Only the last `max_bytes` are read: when they begin inside the text,
// the line they cut into is not given (the byte before them is unknown, so even a line that
// begins there is not). A line longer than `longest_line` is passed over, unread beyond that.
class BackwardLines {
 public:
  // Fills the buffer from `offset` (within the text): the count read, or the text of the failure.
  using ReadAt = std::function<cv::expected<std::size_t, std::string>(std::size_t offset, std::span<char> into)>;
  struct Limits {
    std::size_t max_bytes;
    std::size_t block = std::size_t{16} << 10;
    std::size_t longest_line = std::size_t{1} << 20;
  };

  BackwardLines(ReadAt read_at, std::size_t size, Limits limits);
  // The next line, valid until the next call; none once the lines are done; the failure of a read.
  cv::expected<std::optional<std::string_view>, std::string> next();
  // Everything read so far, in bytes.
  std::size_t bytes_read() const { return bytes_read_; }

 private:
  // Reads the block before what is held; false at the first byte that may be read.
  cv::expected<bool, std::string> read_earlier();

  ReadAt read_at_;
  std::size_t floor_;  // the first offset that may be read
  Limits limits_;
  std::string held_;  // the text from held_start_ up to the end of the next line
  std::size_t held_start_;
  std::string line_;  // the line given last
  bool started_ = false;
  bool terminated_ = false;  // whether the next line ended in "\n"
  bool done_ = false;
  std::size_t bytes_read_ = 0;
};

}  // namespace cv::ai_usage::detail
