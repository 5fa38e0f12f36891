// The shell configuration compiled into the program: who it is, which windows exist and how
// each looks, the policy its pages run under and the updater's settings; and the context
// built from it once per process: the configuration, the page permissions and the web files.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/asset_provider.hpp"
#include "config/embedded_assets.hpp"
#include "config/permissions.hpp"
#include "cv/expected.hpp"
#include "cv/product.hpp"
#include "cv/shell/permissions.hpp"
#include "cv/shell/tray.hpp"
#include "cv/shell/window.hpp"

namespace cv::app {

// The labels of the three windows: pages learn theirs from the shell, and the app finds each
// window by it.
inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kNotePopup = "note-popup";
inline constexpr std::string_view kClipPopup = "clip-popup";

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // HTTPS URLs of the release manifest, tried in order
  // Base64 of the minisign public-key file that signs releases; set by a release build.
  std::string pubkey;
  std::string install_mode;  // how the downloaded installer runs
  // Why the build's key was left out (it does not read), for the log; the program then
  // starts as a build without a key.
  std::optional<std::string> pubkey_problem;
};

// The updater's settings from the build's endpoints and key. A key that does not read is
// left out with its problem: the build's configure step refuses such a key, and should one
// get through anyway it must not keep the program from starting.
UpdaterSettings updater_settings(std::span<const std::string_view> endpoints, std::string_view pubkey);

struct ShellConfig {
  std::string product_name;
  std::string version;         // semantic version, reported by app_info
  std::string app_identifier;  // names the data and log folders and the single instance
  std::string content_security_policy;
  std::vector<shell::WindowConfig> windows;  // created hidden, in this order, at start-up
  // The program's icon, on the main tray and every window; none when the embedded picture does not decode.
  std::optional<shell::RgbaImage> default_window_icon;
  UpdaterSettings updater;
};

// The record itself.
ShellConfig shell_config();

struct ShellContext {
  ShellConfig config;
  std::shared_ptr<const shell::CommandAuthority> authority;  // what the pages may call
  std::shared_ptr<const EmbeddedAssetProvider> assets;       // what the windows load
};

// Built once per process, before the shell starts, on a thread with a large stack. An error
// is a constant of the build that is malformed.
cv::expected<ShellContext, std::string> generated_context(const EmbeddedAssets& assets);

// Why `pubkey` is not the base64 of a minisign public-key file, as the updater's own reader
// says it, or none when the updater reads it.
std::optional<std::string> update_pubkey_problem(std::string_view pubkey);

// The embedded application icon decoded, or the decoder's text.
cv::expected<shell::RgbaImage, std::string> decode_app_icon(std::span<const std::uint8_t> png);

// The PNG file of the application icon, compiled into the program.
extern const std::span<const std::uint8_t> kAppIconPng;

}  // namespace cv::app
