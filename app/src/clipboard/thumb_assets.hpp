// What the pages load from the program's origin: the embedded web files, and the clipboard's
// thumbnails by their own addresses. A list names each thumbnail by address instead of carrying
// its picture, so a change costs one short text per row and the web view fetches each picture
// once and keeps it.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string_view>

#include "cv/shell/assets.hpp"
#include "kernel/app.hpp"

namespace cv::app {

class PageAssets final : public shell::AssetProvider {
 public:
  explicit PageAssets(std::shared_ptr<const shell::AssetProvider> files) : files_(std::move(files)) {}

  // The program whose history the thumbnails come from; null serves none. Its state is read
  // at each request: before the state exists, a thumbnail is not found.
  void serve_thumbs_of(const App* app) { app_.store(app); }

  // Called on the UI thread, like every command that locks the database there.
  std::optional<shell::Asset> get(std::string_view path) const override;

 private:
  std::shared_ptr<const shell::AssetProvider> files_;
  std::atomic<const App*> app_{nullptr};
};

}  // namespace cv::app
