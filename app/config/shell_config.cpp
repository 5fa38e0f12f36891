/*
 * Assembles the program's fixed shell configuration and, in generated_context, the objects that
 * depend on it. shell_config fills in the windows, icon and updater settings; generated_context
 * then resolves the page permissions and builds the asset provider with the configured policy. A
 * bad icon or update key is tolerated, whereas permissions that do not resolve are returned as an
 * error.
 */
#include "config/shell_config.hpp"

#include "config/release.hpp"
#include "cv/imaging/decode.hpp"
#include "cv/log.hpp"
#include "cv/updater/minisign.hpp"

namespace cv::app {

namespace {

// Settings not assigned here, such as paint_ahead, keep the defaults of WindowConfig.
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

ShellConfig shell_config() {
  ShellConfig c;
  c.product_name = std::string(product::kName);
  c.version = std::string(release::version());
  c.app_identifier = std::string(product::kAppIdentifier);
  // There is no script-src here, so default-src governs scripts until page_policy adds one with a
  // page's hashes.
  c.content_security_policy = "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:";

  shell::WindowConfig main;
  main.label = std::string(kMainWindow);
  main.title = std::string(product::kName);
  main.width = 900;
  main.height = 600;
  c.windows.push_back(std::move(main));
  c.windows.push_back(popup(std::string(kNotePopup), "Quick note", 480, 140));
  auto clipboard = popup(std::string(kClipPopup), "Clipboard", 520, 420);
  // Its hotkey's first show wants its rows as quickly as every later one.
  clipboard.paint_ahead = true;
  c.windows.push_back(std::move(clipboard));

  c.updater = updater_settings(release::update_endpoints(), release::update_pubkey());

  if (auto icon = decode_app_icon(kAppIconPng)) {
    // Each window gets its own copy of the pixels. The move into default_window_icon must come
    // after this loop, as it empties the source.
    for (auto& window : c.windows) window.icon = *icon;
    c.default_window_icon = std::move(*icon);
  } else {
    log::warn("corvantis_lib",
              "failed to load the default window icon from the application icon resource: " + icon.error());
  }
  return c;
}

std::optional<std::string> update_pubkey_problem(std::string_view pubkey) {
  auto key = updater::read_public_key(pubkey);
  if (!key) return std::move(key.error().text);
  return std::nullopt;
}

UpdaterSettings updater_settings(std::span<const std::string_view> endpoints, std::string_view pubkey) {
  UpdaterSettings settings;
  for (auto endpoint : endpoints) settings.endpoints.emplace_back(endpoint);
  settings.install_mode = "passive";
  // An empty key means a build without one: pubkey and pubkey_problem both stay empty, though the
  // endpoints are filled in.
  if (pubkey.empty()) return settings;
  settings.pubkey_problem = update_pubkey_problem(pubkey);
  // For a key that was given, either pubkey or pubkey_problem is set, not both.
  if (!settings.pubkey_problem) settings.pubkey = std::string(pubkey);
  return settings;
}

cv::expected<ShellContext, std::string> generated_context(const EmbeddedAssets& assets) {
  ShellContext context;
  context.config = shell_config();
  auto authority = resolve(permission_catalogue(), window_capability());
  if (!authority) return cv::unexpected("the page permissions do not resolve: " + authority.error());
  context.authority = std::make_shared<const shell::CommandAuthority>(std::move(*authority));
  // The provider copies the table's spans, not the file data, so that data must outlive the
  // context.
  context.assets = std::make_shared<const EmbeddedAssetProvider>(assets, context.config.content_security_policy);
  return context;
}

}  // namespace cv::app
