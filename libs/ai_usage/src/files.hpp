// Reading the files of other programs without letting them stall or flood us:
// only regular files are read (a named pipe would block for ever), and no
// more than the caller's limit.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "cv/expected.hpp"

namespace cv::ai_usage::detail {

// The whole file; fails with the system's text for the failure.
cv::expected<std::string, std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes);

// The last `tail_bytes` of the file as its size stood when it was opened, and
// whatever was appended while it was read, up to as much again.
cv::expected<std::string, std::string> read_tail(const std::filesystem::path& path, std::size_t tail_bytes);

// The same, whole lines only: when the tail begins inside the file, the line
// it cut into is dropped.
cv::expected<std::string, std::string> read_tail_lines(const std::filesystem::path& path, std::size_t tail_bytes);

}  // namespace cv::ai_usage::detail
