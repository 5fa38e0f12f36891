/*
 * Reads and writes whole files over raw descriptors, and makes folders and files private to the
 * current user. Failures come back as error codes taken from errno or chosen here. The private
 * helpers open the path first and then check and change the open descriptor, so the object checked
 * is the one changed, even if the path is replaced meanwhile.
 */
#include "cv/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "cv/unique_fd.hpp"

namespace cv {

std::error_code write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // A write may take only part of the bytes; the loop drops that part and goes on with the rest.
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_code();
    }
    // No progress and no errno: reported as an I/O error, since trying again could loop forever.
    if (n == 0) return std::make_error_code(std::errc::io_error);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

cv::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path, std::size_t limit) {
  // O_NONBLOCK keeps the open from waiting on a FIFO without a writer; the type check below then
  // refuses it.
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
    // Checked before appending, so the result never outgrows the limit; a file of exactly `limit`
    // bytes is accepted.
    if (out.size() + static_cast<std::size_t>(n) > limit)
      return cv::unexpected(std::error_code(EFBIG, std::generic_category()));
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

std::error_code write_whole_file(const std::filesystem::path& path, std::string_view bytes, WriteMode how,
                                 mode_t mode) {
  // CreateNew fails with EEXIST when the path exists; otherwise old content is cut to nothing
  // before writing.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | (how == WriteMode::CreateNew ? O_EXCL : O_TRUNC);
  UniqueFd fd(::open(path.c_str(), flags, mode));
  if (!fd) return errno_code();
  if (auto e = write_all(fd.get(), bytes)) return e;
  // Closed explicitly because the destructor would drop an error that close reports.
  return fd.close();
}

namespace {

// Closes what `fd` holds to group and others once it is this user's; a mode already closed stays
// exactly as it is.
std::error_code close_to_others(int fd, bool want_dir) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno_code();
  if (want_dir ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
    return std::make_error_code(want_dir ? std::errc::not_a_directory : std::errc::invalid_argument);
  if (st.st_uid != ::geteuid()) return std::make_error_code(std::errc::operation_not_permitted);
  // Only the owner's bits survive: 0750 has 050 set here and becomes 0700, 0640 becomes 0600.
  if ((st.st_mode & 077) == 0) return {};
  if (::fchmod(fd, st.st_mode & 0700) != 0) return errno_code();
  return {};
}

}  // namespace

std::error_code make_private_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    std::filesystem::create_directories(dir.parent_path(), ec);
    if (ec) return ec;
  }
  // An existing entry is accepted for now; the open and the checks after it decide whether it is a
  // folder of this user.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return errno_code();
  // O_NOFOLLOW refuses a link in the last place; O_DIRECTORY anything but a folder.
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    // Linux checks O_DIRECTORY before O_NOFOLLOW, so a link says ENOTDIR like a file.
    const std::error_code failed = errno_code();
    if (failed == std::errc::not_a_directory && std::filesystem::is_symlink(dir, ec))
      return std::make_error_code(std::errc::too_many_symbolic_link_levels);
    return failed;
  }
  return close_to_others(fd.get(), true);
}

std::string private_dir_failure(std::string_view what, const std::filesystem::path& dir, std::error_code ec) {
  std::string why = ec.message();
  if (ec == std::errc::too_many_symbolic_link_levels) why = "a link is in its place, which is not followed";
  else if (ec == std::errc::not_a_directory) why = "something that is no folder is in its place";
  else if (ec == std::errc::operation_not_permitted) why = "it belongs to another user";
  return "cannot create " + std::string(what) + " " + dir.string() + ": " + why;
}

std::error_code make_private_file(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  // A file that does not exist has nothing to close to others, so that counts as success.
  if (!fd) return errno == ENOENT ? std::error_code() : errno_code();
  return close_to_others(fd.get(), false);
}

}  // namespace cv
