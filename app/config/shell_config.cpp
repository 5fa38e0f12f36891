#include "config/shell_config.hpp"

#include "crash.hpp"
#include "cv/imaging/decode.hpp"
#include "cv/log.hpp"

namespace cv::app {

namespace {

shell::WindowConfig popup(std::string label, std::string title, double width, double height) {
  shell::WindowConfig w;
  w.label = std::move(label);
  w.title = std::move(title);
  w.width = width;
  w.height = height;
  w.resizable = false;
  w.decorations = false;
  w.always_on_top = true;
  w.skip_taskbar = true;
  return w;
}

}  // namespace

cv::expected<shell::RgbaImage, std::string> decode_app_icon(std::span<const std::uint8_t> png) {
  imaging::Limits limits;
  limits.max_width = limits.max_height = 1024;
  auto image = imaging::decode(png, limits);
  if (!image) return cv::unexpected(std::string(imaging::text(image.error())));
  return shell::RgbaImage{image->width, image->height, std::move(image->rgba)};
}

ShellConfig generated_context() {
  ShellConfig c;
  c.product_name = std::string(product::kName);
  c.version = std::string(product::kVersion);
  c.app_identifier = std::string(product::kAppIdentifier);
  c.content_security_policy = "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:";

  shell::WindowConfig main;
  main.label = std::string(kMainWindow);
  main.title = std::string(product::kName);
  main.width = 900;
  main.height = 600;
  c.windows.push_back(std::move(main));
  c.windows.push_back(popup(std::string(kNotePopup), "Quick note", 480, 140));
  c.windows.push_back(popup(std::string(kClipPopup), "Clipboard", 520, 420));

  if (auto icon = decode_app_icon(kAppIconPng)) {
    c.default_window_icon = std::move(*icon);
  } else {
    log::warn("corvantis_lib",
              "failed to load the default window icon from the application icon resource: " + icon.error());
  }
  return c;
}

}  // namespace cv::app
