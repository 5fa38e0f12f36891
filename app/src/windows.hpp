// Window targets: the only way anything brings a window forward, and the
// handler that turns a close into a hide and hides a popup that lost the focus.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app.hpp"
#include "config/shell_config.hpp"
#include "cv/json/codec.hpp"
#include "cv/shell/window.hpp"
#include "window_target.hpp"

namespace cv::app {

struct TargetPlace {
  std::string_view label;
  std::optional<std::string_view> tab;
};

TargetPlace place_of(WindowTarget target);

// Payload of "window://shown".
struct WindowShown {
  std::uint64_t sent_at_ms = 0;
  std::uint64_t shown_at_ms = 0;
  std::optional<std::string> tab;
};

// `request_ms` is when the hotkey, click, command or hand-over was handled.
void show_window(App& app, WindowTarget target, std::int64_t request_ms);
void toggle_window(App& app, WindowTarget target, std::int64_t request_ms);

void on_window_event(const shell::Window& window, shell::WindowEvent& event);

}  // namespace cv::app

CV_JSON_RECORD(cv::app::WindowShown, field("sentAtMs", &cv::app::WindowShown::sent_at_ms),
               field("shownAtMs", &cv::app::WindowShown::shown_at_ms), field("tab", &cv::app::WindowShown::tab));
