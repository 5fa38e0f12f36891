// Putting a downloaded program in place of the running one on Linux: the
// package is our single executable, written beside the old one and renamed
// over it in one step, the old one kept as "<name>.old".
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "cv/updater/updater.hpp"

namespace cv::updater {

// The file operations of an install, one call per step, so that tests can
// make any one of them fail.
class FileOps {
 public:
  virtual ~FileOps() = default;
  // Creates the file (it must not exist), writes `bytes` and gives it `mode`.
  virtual std::error_code write_new(const std::filesystem::path& path, std::string_view bytes, unsigned mode) = 0;
  virtual std::error_code sync_file(const std::filesystem::path& path) = 0;
  virtual std::error_code link(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  virtual std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // A missing file is no error.
  virtual std::error_code remove(const std::filesystem::path& path) = 0;
  virtual std::error_code sync_folder(const std::filesystem::path& folder) = 0;
  // Whether this process may create and rename files in `folder` (the
  // system's answer, as access(2) gives it).
  virtual std::error_code check_writable(const std::filesystem::path& folder);
};

// The system's own calls.
std::shared_ptr<FileOps> system_file_ops();

inline constexpr std::string_view kBinaryFormatText = "invalid updater binary format";

// Whether `package` is an ELF executable of this machine: its class, byte
// order and machine, and of an executable kind.
Result<void> check_executable(std::string_view package);

// "Corvantis cannot update itself in <folder>: <reason>. …", for a program
// folder that this process cannot write.
std::string unwritable_folder_text(const std::filesystem::path& folder, std::error_code ec);

// Whether the program can be replaced where it is: its folder must be
// writable. Asked before anything is downloaded.
Result<void> check_replaceable(FileOps& files, const std::filesystem::path& executable);

// Writes `package` 0755 beside `executable`, syncs it, links the old program
// to "<name>.old", renames the new one over it and syncs the folder. A
// failure before the rename leaves everything as it was; one after it puts
// the old program back, and when even that fails says where it was left.
Result<void> replace_executable(FileOps& files, const std::filesystem::path& executable, std::string_view package);

}  // namespace cv::updater
