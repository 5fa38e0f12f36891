/*
 * Serves page requests by path: a thumbnail path is read as PNG from the clipboard store, and
 * other paths go to the embedded files.
 */
#include "clipboard/thumb_assets.hpp"

#include "cv/clipboard/store.hpp"
#include "cv/log.hpp"
#include "kernel/state.hpp"

namespace cv::app {

std::optional<shell::Asset> PageAssets::get(std::string_view path) const {
  if (!path.starts_with(clipboard::THUMB_PATH_PREFIX)) return files_->get(path);
  const App* app = app_.load();
  AppState* state = app ? app->state() : nullptr;
  if (!state) return std::nullopt;
  // The guard keeps the database locked until the bytes are copied into the asset.
  auto guard = core::lock_connection(state->db);
  if (!guard) return std::nullopt;
  auto png = clipboard::ClipStore::thumb(guard->connection(), path);
  if (!png) {
    log::error("corvantis_lib::clipboard", "failed to read a thumbnail", {{"error", png.error().text()}});
    return std::nullopt;
  }
  // No thumbnail under this path is an ordinary miss, so nothing is logged.
  if (!*png) return std::nullopt;
  // An address names one picture's thumbnail for good (see thumb_path).
  return shell::Asset{
      std::string((*png)->begin(), (*png)->end()), "image/png", {{"Cache-Control", "max-age=31536000, immutable"}}};
}

}  // namespace cv::app
