#include "backup_file.hpp"

#include "cv/file_io.hpp"

namespace cv::runtimes {

namespace {
// Far beyond what one second of clicks can make; past it the folder is full of
// names nobody will read.
constexpr int kMaxBackupsPerStamp = 1000;
}  // namespace

Result<std::filesystem::path> write_backup_file(const std::filesystem::path& folder, std::string_view prefix,
                                                std::string_view stamp, std::string_view suffix, std::string_view bytes,
                                                mode_t mode) {
  std::error_code last;
  for (int n = 1; n <= kMaxBackupsPerStamp; ++n) {
    std::string name(prefix);
    name += stamp;
    if (n > 1) name += "-" + std::to_string(n);
    name += suffix;
    const std::filesystem::path path = folder / name;
    last = write_whole_file(path, bytes, WriteMode::CreateNew, mode);
    if (!last) return path;
    if (last != std::errc::file_exists) break;
  }
  return cv::unexpected(io_error_to_runtimes(last));
}

}  // namespace cv::runtimes
