#include "cv/shell/window.hpp"

#include "cv/shell/shell.hpp"

namespace cv::shell {

Result<> Window::show() const { return shell_->window_action(label_, WindowAction::show); }
Result<> Window::hide() const { return shell_->window_action(label_, WindowAction::hide); }
Result<> Window::unminimize() const {
  return shell_->window_action(label_, WindowAction::unminimize);
}
Result<> Window::set_focus() const { return shell_->window_action(label_, WindowAction::set_focus); }
Result<bool> Window::is_visible() const {
  return shell_->window_question(label_, WindowQuestion::visible);
}
Result<bool> Window::is_focused() const {
  return shell_->window_question(label_, WindowQuestion::focused);
}
Result<bool> Window::is_minimized() const {
  return shell_->window_question(label_, WindowQuestion::minimized);
}

std::optional<Window> Shell::window(std::string_view label) {
  if (!has_window(label)) return std::nullopt;
  return Window(*this, std::string(label));
}

}  // namespace cv::shell
