#include "config/shell_config.hpp"

#include "config/update_settings.hpp"
#include "cv/base64.hpp"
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

// The bytes of strict standard base64 as text; none for anything else.
std::optional<std::string> base64_decode(std::string_view text) {
  auto bytes = base64::decode_strict(text);
  if (!bytes) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size());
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

  for (auto endpoint : update_settings::kEndpoints) c.updater.endpoints.emplace_back(endpoint);
  c.updater.pubkey = std::string(update_settings::kPubkey);
  c.updater.install_mode = "passive";

  if (auto icon = decode_app_icon(kAppIconPng)) {
    for (auto& window : c.windows) window.icon = *icon;
    c.default_window_icon = std::move(*icon);
  } else {
    log::warn("corvantis_lib",
              "failed to load the default window icon from the application icon resource: " + icon.error());
  }
  return c;
}

std::optional<std::string> update_pubkey_problem(std::string_view pubkey) {
  auto file = base64_decode(pubkey);
  if (!file) return "not standard base64";
  if (file->size() != 114) return "decodes to " + std::to_string(file->size()) + " bytes, not 114";
  const std::string_view text = *file;
  const std::string_view comment = text.substr(0, 56);
  const std::string_view key_line = text.substr(57, 56);
  if (text[56] != '\n' || text[113] != '\n') return "not two lines of 56 characters";
  if (!comment.starts_with("untrusted comment: ")) return "the first line is no comment";
  for (char c : comment.substr(40)) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return "the comment does not end in the key id";
  }
  auto key = base64_decode(key_line);
  if (!key || key->size() != 42) return "the key line is not the base64 of 42 bytes";
  if (!key->starts_with("Ed")) return "the key is not an Ed25519 key";
  return std::nullopt;
}

cv::expected<ShellContext, std::string> generated_context(const EmbeddedAssets& assets) {
  ShellContext context;
  context.config = shell_config();
  if (!context.config.updater.pubkey.empty()) {
    if (auto problem = update_pubkey_problem(context.config.updater.pubkey)) {
      return cv::unexpected("the update key of this build is malformed: " + *problem);
    }
  }
  auto authority = resolve(permission_catalogue(), window_capability());
  if (!authority) return cv::unexpected("the page permissions do not resolve: " + authority.error());
  context.authority = std::make_shared<const shell::CommandAuthority>(std::move(*authority));
  context.assets = std::make_shared<const EmbeddedAssetProvider>(assets, context.config.content_security_policy);
  return context;
}

}  // namespace cv::app
