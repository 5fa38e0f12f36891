// The user PATH as one file of the session's environment.d folder, read by the
// user's service manager at login: a comment line and
//   PATH=<entries joined by ':'>${PATH:+:$PATH}
// so the stored folders come before whatever PATH the session already has.
// The file is wholly ours and outside every shell start-up file. A file not
// in that form is somebody's edit: it reads as EINVAL and is never written.
#pragma once

#include <filesystem>
#include <string>

#include "cv/platform/user_path_store.hpp"

namespace cv::platform::linux_desktop {

inline constexpr std::string_view kUserPathFileName = "60-corvantis-path.conf";

// <XDG_CONFIG_HOME, or home/.config when it is empty>/environment.d/<name>.
std::filesystem::path user_path_file(const std::filesystem::path& home, std::string_view xdg_config_home);

// The entries the file's text holds, joined by ':'; EINVAL for text that is
// not in the form written.
cv::expected<std::string, int> parse_user_path_file(std::string_view text);

class EnvironmentFilePathStore final : public UserPathStore {
 public:
  explicit EnvironmentFilePathStore(std::filesystem::path file) : file_(std::move(file)) {}

  // A missing file is empty expandable text; every text read is expandable.
  cv::expected<UserPathValue, int> read() override;
  // Empty text removes the file. Text whose entries hold '$', '\', '"', a
  // line feed or are empty (the current folder to a shell) answers EINVAL.
  // The file is replaced whole through a temporary file beside it.
  cv::expected<void, int> write(std::string_view text, UserPathKind kind) override;
  // The service manager reads the file at the next login; nothing runs now.
  void broadcast() override {}
  std::string display_name() const override;

  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
};

}  // namespace cv::platform::linux_desktop
