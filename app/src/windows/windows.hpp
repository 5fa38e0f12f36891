// Window targets: the only way anything brings a window forward, and the
// handler that turns a close into a hide and hides a popup that lost the focus.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/shell_config.hpp"
#include "cv/json/codec.hpp"
#include "cv/records/windows.hpp"
#include "cv/shell/window.hpp"
#include "kernel/app.hpp"
#include "kernel/module.hpp"
#include "kernel/state_guard.hpp"
#include "kernel/window_target.hpp"

namespace cv::app {

struct TargetPlace {
  std::string_view label;
  std::optional<std::string_view> tab;
};

TargetPlace place_of(WindowTarget target);

using records::WindowShown;

// The windows module's state: what the pages reported of their focus after being shown.
struct WindowsState final : ModuleState {
  using ModuleState::ModuleState;

  Guarded<std::vector<records::FocusReport>> focus_samples;
};

// `request_ms` is when the hotkey, click, command or hand-over was handled.
void show_window(App& app, WindowTarget target, std::int64_t request_ms);
void toggle_window(App& app, WindowTarget target, std::int64_t request_ms);

void on_window_event(const shell::Window& window, shell::WindowEvent& event);

}  // namespace cv::app
