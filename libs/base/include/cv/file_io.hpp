// Whole-file reads and writes through plain descriptors, every failure the
// system's error code.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "cv/expected.hpp"

namespace cv {

// errno as an error code of the generic category. Inline, so that libraries
// built on the headers alone can use it.
inline std::error_code errno_code() { return {errno, std::generic_category()}; }

// Writes all of `bytes`, retrying short writes and EINTR. A write that takes
// nothing is EIO rather than a retry that could spin for ever. Only write(2)
// inside, so the crash report's signal handler may use it too.
std::error_code write_all(int fd, std::string_view bytes);
inline std::error_code write_all(int fd, std::span<const std::uint8_t> bytes) {
  return write_all(fd, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Files larger than this are refused with EFBIG rather than read into memory.
inline constexpr std::size_t kWholeFileLimit = std::size_t{64} << 20;

// The bytes of a regular file. It is opened without blocking, so a named pipe
// in its place answers EINVAL instead of stalling the reader.
cv::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path,
                                                           std::size_t limit = kWholeFileLimit);

enum class WriteMode {
  Replace,    // create the file or empty the one there
  CreateNew,  // EEXIST when the name is taken, which is never replaced
};

// Writes `bytes` as the whole file; a new file gets `mode` less the umask.
// Closing is checked, since some file systems report write-back errors there.
std::error_code write_whole_file(const std::filesystem::path& path, std::string_view bytes,
                                 WriteMode how = WriteMode::Replace, mode_t mode = 0666);

// The program's own folder `dir`, made 0700 (its parents as they come) or taken as it is there,
// but never through a link in its own place: a link there answers ELOOP and a file ENOTDIR, and
// another user's folder EPERM, each left untouched. A folder of ours that others may enter is
// closed to them.
std::error_code make_private_dir(const std::filesystem::path& dir);

// "cannot create {what} {dir}: {why}", with the refusals of make_private_dir said plainly.
std::string private_dir_failure(std::string_view what, const std::filesystem::path& dir, std::error_code ec);

// Brings a file of ours at `path` to no access for others (0600 for a file the user reads and
// writes), through no link in its place: a link answers ELOOP, and its target keeps its mode. A
// missing file is no error.
std::error_code make_private_file(const std::filesystem::path& path);

}  // namespace cv
