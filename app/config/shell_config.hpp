// The shell configuration compiled into the program: who it is, which
// windows exist and how each looks, and the policy its pages run under.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cv/expected.hpp"
#include "cv/product.hpp"
#include "cv/shell/tray.hpp"
#include "cv/shell/window.hpp"

namespace cv::app {

// The labels of the three windows: pages learn theirs from the shell, and the
// app finds each window by it.
inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kNotePopup = "note-popup";
inline constexpr std::string_view kClipPopup = "clip-popup";

struct ShellConfig {
  std::string product_name;
  std::string version;         // semantic version, reported by app_info
  std::string app_identifier;  // names the data and log folders and the single instance
  std::string content_security_policy;
  std::vector<shell::WindowConfig> windows;  // created hidden, in this order, at start-up
  // The program's icon, on the main tray; none when the embedded picture does not decode.
  std::optional<shell::RgbaImage> default_window_icon;
};

// Built once per process before the shell starts.
ShellConfig generated_context();

// The embedded application icon decoded, or the decoder's text.
cv::expected<shell::RgbaImage, std::string> decode_app_icon(std::span<const std::uint8_t> png);

// The PNG file of the application icon, compiled into the program.
extern const std::span<const std::uint8_t> kAppIconPng;

}  // namespace cv::app
