/*
 * Replaces the program's executable with a downloaded package, going through a FileOps interface
 * whose system version makes the Linux calls. Two checks change nothing on disk: one asks whether
 * the folder can be written, the other whether the bytes are an executable for this machine.
 * replace_executable repeats neither, so they belong before it. It writes a hidden file beside the
 * executable, keeps the previous program under a second name and swaps by rename, so the
 * executable's path names a whole program throughout. Failures come back as Error values whose
 * kind tells whether the old program is still in place.
 */
#include "cv/updater/install.hpp"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>

#include "cv/file_io.hpp"
#include "cv/unique_fd.hpp"

namespace cv::updater {

namespace {

using Fd = cv::UniqueFd;

class SystemFileOps final : public FileOps {
 public:
  std::error_code write_new(const std::filesystem::path& path, std::string_view bytes, unsigned mode) override {
    // O_EXCL refuses a path that exists, so a leftover must be removed first. With 0600 the file
    // has no execute bit until its bytes are complete.
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) return cv::errno_code();
    if (auto e = cv::write_all(fd.get(), bytes)) return e;
    // The process's umask would narrow the mode given to open.
    if (::fchmod(fd.get(), static_cast<mode_t>(mode)) != 0) return cv::errno_code();
    // Closing may report a write error that came late, so its result is the method's result.
    return fd.close();
  }
  // The bytes were written through a descriptor that is closed by now. fsync acts on the file, not
  // the descriptor, so a new read-only one flushes them too.
  std::error_code sync_file(const std::filesystem::path& path) override { return sync(path, O_RDONLY); }
  std::error_code link(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return ::link(from.c_str(), to.c_str()) == 0 ? std::error_code() : cv::errno_code();
  }
  std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code() : cv::errno_code();
  }
  std::error_code remove(const std::filesystem::path& path) override {
    // A missing file counts as removed, so callers can clear leftovers without looking first.
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
    return cv::errno_code();
  }
  std::error_code sync_folder(const std::filesystem::path& folder) override {
    return sync(folder, O_RDONLY | O_DIRECTORY);
  }

 private:
  static std::error_code sync(const std::filesystem::path& path, int flags) {
    Fd fd(::open(path.c_str(), flags | O_CLOEXEC));
    if (fd.get() < 0) return cv::errno_code();
    if (::fsync(fd.get()) != 0) return cv::errno_code();
    return fd.close();
  }
};

cv::unexpected<Error> failed(std::string_view what, const std::filesystem::path& path, std::error_code ec) {
  return cv::unexpected(Error{ErrorKind::install, std::string(what) + " " + path.string() + ": " + ec.message()});
}

}  // namespace

std::error_code FileOps::check_writable(const std::filesystem::path& folder) {
  return ::access(folder.c_str(), W_OK) == 0 ? std::error_code() : cv::errno_code();
}

std::shared_ptr<FileOps> system_file_ops() { return std::make_shared<SystemFileOps>(); }

std::string unwritable_folder_text(const std::filesystem::path& folder, std::error_code ec) {
  return "Corvantis cannot update itself in " + folder.string() + ": " + ec.message() +
         ". Install the new version the way this one was installed, or keep Corvantis in a folder you can write to.";
}

// A rename changes the folder's entries and not the old file, so the folder's permission is what
// counts, not the executable's own.
Result<void> check_replaceable(FileOps& files, const std::filesystem::path& executable) {
  const std::filesystem::path folder = executable.parent_path();
  if (auto ec = files.check_writable(folder))
    return cv::unexpected(Error{ErrorKind::install, unwritable_folder_text(folder, ec), folder.string()});
  return {};
}

Result<void> check_executable(std::string_view package) {
  const auto bad = [] { return cv::unexpected(Error{ErrorKind::package, std::string(kBinaryFormatText)}); };
  using Header = std::conditional_t<sizeof(void*) == 8, Elf64_Ehdr, Elf32_Ehdr>;
  if (package.size() < sizeof(Header)) return bad();
  Header h;
  // Copied out because the package's bytes need not be aligned for a Header.
  std::memcpy(&h, package.data(), sizeof h);
  if (std::memcmp(h.e_ident, ELFMAG, SELFMAG) != 0) return bad();
  if (h.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32)) return bad();
  if (h.e_ident[EI_DATA] != (std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB)) return bad();
    // With the byte order ours, the fields read as they are.
#if defined(__x86_64__)
  constexpr auto machine = EM_X86_64;
#elif defined(__aarch64__)
  constexpr auto machine = EM_AARCH64;
#elif defined(__i386__)
  constexpr auto machine = EM_386;
#elif defined(__arm__)
  constexpr auto machine = EM_ARM;
#endif
  if (h.e_machine != machine) return bad();
  // Position-independent executables carry ET_DYN, so both types pass.
  if (h.e_type != ET_EXEC && h.e_type != ET_DYN) return bad();
  return {};
}

Result<void> replace_executable(FileOps& files, const std::filesystem::path& executable, std::string_view package) {
  const std::filesystem::path folder = executable.parent_path();
  const std::filesystem::path name = executable.filename();
  // For /opt/app/prog these are /opt/app/.prog.update and /opt/app/prog.old. Sharing the folder
  // keeps them on one file system, which link and rename need.
  const std::filesystem::path fresh = folder / ("." + name.string() + ".update");
  const std::filesystem::path old = folder / (name.string() + ".old");

  // A file left by an install that was cut short.
  if (auto ec = files.remove(fresh)) return failed("failed to remove", fresh, ec);
  if (auto ec = files.write_new(fresh, package, 0755)) {
    (void)files.remove(fresh);
    return failed("failed to write", fresh, ec);
  }
  // The contents must reach the disk before the rename does, or a power cut could leave the
  // executable's name on an incomplete file.
  if (auto ec = files.sync_file(fresh)) {
    (void)files.remove(fresh);
    return failed("failed to sync", fresh, ec);
  }
  // link fails when its target exists, so the copy kept by an earlier install goes first.
  if (auto ec = files.remove(old)) {
    (void)files.remove(fresh);
    return failed("failed to remove", old, ec);
  }
  // A second hard link, not a rename: the executable's own path stays valid until the swap.
  if (auto ec = files.link(executable, old)) {
    (void)files.remove(fresh);
    return failed("failed to keep the previous app as", old, ec);
  }
  if (auto ec = files.rename(fresh, executable)) {
    (void)files.remove(fresh);
    (void)files.remove(old);
    return failed("failed to replace", executable, ec);
  }
  if (auto ec = files.sync_folder(folder)) {
    // The new program is in place but may not survive a power cut: the old
    // one goes back rather than leave that to chance.
    if (files.rename(old, executable))
      return cv::unexpected(Error{ErrorKind::restore,
                                  "failed to install the update and to restore the previous app, "
                                  "which was left at " +
                                      folder.string()});
    // The old program is back under its own name here, so the kind is install and not restore.
    return failed("failed to sync", folder, ec);
  }
  return {};
}

}  // namespace cv::updater
