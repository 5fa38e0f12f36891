// Windows: the configuration they are created from, the handle by label, and their events.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cv/shell/error.hpp"
#include "cv/shell/image.hpp"

namespace cv::shell {

// How one window looks and behaves. Every window is created hidden; the app shows it.
struct WindowConfig {
  std::string label;  // unique name; the page learns it from the page script
  std::string title;
  std::string path = "index.html";  // page of the app scheme the window loads
  double width = 800;               // inner size in logical pixels
  double height = 600;
  bool resizable = true;
  bool decorations = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool center = true;
  bool focus = true;  // takes the keyboard focus when shown
  bool shadow = true;
  bool drag_drop_enabled = true;
  // Its page is drawn once, off the screen, while the window is still hidden, so that its first
  // show finds the web engine as warm as a later one. A backend that draws nothing ignores it.
  bool paint_ahead = false;
  std::optional<RgbaImage> icon;  // the window manager's and task switcher's picture; none keeps the default
};

enum class WindowAction { show, hide, unminimize, set_focus };
enum class WindowQuestion { visible, focused, minimized };

// "show", "set_focus", "visible", ...: how faults and records name a window operation.
std::string_view operation_name(WindowAction action);
std::string_view operation_name(WindowQuestion question);

class Shell;

// A window named by its label. Cheap to copy; every call goes to the shell, which answers
// window_missing once the window is gone, so a handle never dangles.
class Window {
 public:
  Window(Shell& shell, std::string label) : shell_(&shell), label_(std::move(label)) {}

  const std::string& label() const { return label_; }
  Result<> show() const;
  Result<> hide() const;
  Result<> unminimize() const;
  Result<> set_focus() const;
  Result<bool> is_visible() const;
  Result<bool> is_focused() const;
  Result<bool> is_minimized() const;

 private:
  Shell* shell_;
  std::string label_;
};

enum class WindowEventKind { close_requested, focus_gained, focus_lost };

struct WindowEvent {
  WindowEventKind kind;
  // Only meaningful for close_requested: the handler sets it to keep the window open.
  bool close_prevented = false;

  void prevent_close() { close_prevented = true; }
};

// Called on the UI thread for every event of every window.
using WindowEventHandler = std::function<void(const Window&, WindowEvent&)>;

}  // namespace cv::shell
