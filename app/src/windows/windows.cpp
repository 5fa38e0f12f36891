/*
 * Brings the window of a target forward, or puts it away when it is already in front. Showing and
 * toggling both start from place_of, which turns the target into a window label and perhaps a tab,
 * and the tab then travels to the page in an event. Toggling hands over to show_window unless the
 * window is both visible and focused. The event handler hides windows instead of letting them
 * close, so that a later lookup by label can still find them.
 */
#include "windows/windows.hpp"

#include "cv/log.hpp"
#include "dispatch/send_event.hpp"
#include "kernel/state.hpp"
#include "windows/events.hpp"

namespace cv::app {

namespace {

constexpr std::string_view kTarget = "corvantis_lib::windows";

}  // namespace

TargetPlace place_of(WindowTarget target) {
  switch (target) {
    case WindowTarget::Notes: return {kMainWindow, "notes"};
    case WindowTarget::QuickNote: return {kNotePopup, std::nullopt};
    case WindowTarget::Clipboard: return {kClipPopup, std::nullopt};
    case WindowTarget::Ports: return {kMainWindow, "ports"};
    case WindowTarget::Ai: return {kMainWindow, "ai"};
    case WindowTarget::Versions: return {kMainWindow, "versions"};
    case WindowTarget::System: return {kMainWindow, "system"};
    case WindowTarget::Main: return {kMainWindow, std::nullopt};
  }
  // The switch covers the enumerators without a default, so this is reached just for a value
  // outside them, which then means the main window.
  return {kMainWindow, std::nullopt};
}

void show_window(App& app, WindowTarget target, std::int64_t request_ms) {
  const TargetPlace place = place_of(target);
  const auto window = app.shell().window(place.label);
  if (!window) {
    log::error(kTarget, "window missing", {{"label", place.label}});
    return;
  }
  if (place.label == kClipPopup) {
    // Remember where the user was working before the popup takes the focus;
    // a popup already on screen keeps the window it was opened from. Before
    // start-up has built the state there is no paste to go back for.
    const auto visible = window->is_visible();
    // A failed visibility query counts as hidden, so the foreground window is remembered in that
    // case too.
    if ((!visible || !*visible) && app.state()) app.state()->platform->focus_memory().remember_foreground_window();
  }
  shell::Result<> shown = window->show();
  // A step runs only if the one before it succeeded, so shown ends up with the first error and one
  // warning covers all three.
  if (shown) shown = window->unminimize();
  if (shown) shown = window->set_focus();
  if (!shown) log::warn(kTarget, "failed to show window", {{"label", place.label}, {"error", shown.error().text()}});

  const bool notes_window = target == WindowTarget::Notes || target == WindowTarget::QuickNote ||
                            target == WindowTarget::Main;
  // Reached even when showing failed above: a failure is logged, but the sync side and the page
  // are still told.
  if (notes_window) app.links().sync_window_shown();

  const WindowShown payload{static_cast<std::uint64_t>(request_ms), static_cast<std::uint64_t>(wall_time_ms(app)),
                            place.tab ? std::optional<std::string>(*place.tab) : std::nullopt};
  if (auto sent = send_to(app.shell(), place.label, events::window_shown, payload); !sent)
    log::warn(kTarget, "failed to emit shown", {{"label", place.label}, {"error", sent.error().text()}});
}

void toggle_window(App& app, WindowTarget target, std::int64_t request_ms) {
  const TargetPlace place = place_of(target);
  const auto window = app.shell().window(place.label);
  if (!window) return;
  // A failed query reads as false here and leads to show_window, so a window whose state is
  // unknown is brought forward, not hidden.
  const bool visible = window->is_visible().value_or(false);
  const bool focused = window->is_focused().value_or(false);
  log::debug(kTarget, "toggle", {{"label", place.label}, {"visible", visible}, {"focused", focused}});
  if (!visible || !focused) {
    show_window(app, target, request_ms);
    return;
  }
  // With a tab the window stays and its page is told which tab was asked for; without one, as for
  // Main and both popups, the window is hidden.
  if (place.tab) (void)send_to(app.shell(), place.label, events::window_toggle_tab, std::string(*place.tab));
  else (void)window->hide();
}

void on_window_event(const shell::Window& window, shell::WindowEvent& event) {
  switch (event.kind) {
    case shell::WindowEventKind::close_requested:
      // Windows live as long as the process: closing one only hides it.
      event.prevent_close();
      (void)window.hide();
      break;
    case shell::WindowEventKind::focus_lost:
      // The main window is left alone when it loses the focus.
      if (window.label() == kNotePopup || window.label() == kClipPopup) {
        log::debug(kTarget, "popup lost focus, hiding", {{"label", window.label()}});
        (void)window.hide();
      }
      break;
    case shell::WindowEventKind::focus_gained: break;
  }
}

}  // namespace cv::app
