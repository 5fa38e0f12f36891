/*
 * Gives window actions and questions their names and turns a Window into a thin handle that holds
 * a shell pointer and a label. Its calls all go through the Shell's checks and backend.
 */
#include "cv/shell/window.hpp"

#include "cv/shell/shell.hpp"

namespace cv::shell {

// Shell passes these names to the fault hook, so changing one changes which faults match. The
// return after the switch serves values outside the enum.
std::string_view operation_name(WindowAction action) {
  switch (action) {
    case WindowAction::show: return "show";
    case WindowAction::hide: return "hide";
    case WindowAction::unminimize: return "unminimize";
    case WindowAction::set_focus: return "set_focus";
  }
  return "show";
}

std::string_view operation_name(WindowQuestion question) {
  switch (question) {
    case WindowQuestion::visible: return "visible";
    case WindowQuestion::focused: return "focused";
    case WindowQuestion::minimized: return "minimized";
  }
  return "visible";
}

// No state is kept in the handle: a window that has gone is noticed by the shell at the next call.
Result<> Window::show() const { return shell_->window_action(label_, WindowAction::show); }
Result<> Window::hide() const { return shell_->window_action(label_, WindowAction::hide); }
Result<> Window::unminimize() const { return shell_->window_action(label_, WindowAction::unminimize); }
Result<> Window::set_focus() const { return shell_->window_action(label_, WindowAction::set_focus); }
Result<bool> Window::is_visible() const { return shell_->window_question(label_, WindowQuestion::visible); }
Result<bool> Window::is_focused() const { return shell_->window_question(label_, WindowQuestion::focused); }
Result<bool> Window::is_minimized() const { return shell_->window_question(label_, WindowQuestion::minimized); }

// Existence is checked only now. The handle copies the label but points at this shell, which must
// outlive it.
std::optional<Window> Shell::window(std::string_view label) {
  if (!has_window(label)) return std::nullopt;
  return Window(*this, std::string(label));
}

}  // namespace cv::shell
