/*
 * Keeps a randomly named temporary folder for an object's lifetime.
 */
#include "cv/testing/temp_folder.hpp"

#include <random>

namespace cv::testing {

TempFolder::TempFolder() {
  std::random_device rd;
  path_ = std::filesystem::temp_directory_path() / ("cv-test-" + std::to_string(rd()) + std::to_string(rd()));
  std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // Restores the owner's access first, since removal needs it; ec takes the errors.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
  std::filesystem::remove_all(path_, ec);
}

}  // namespace cv::testing
