// Windows: each a GTK toplevel holding one web view; created hidden, found by label. A window
// made during setup gets its view right after setup (gtk_shell.cpp), or when it is shown.
#include <gdk/gdkx.h>

#include <memory>
#include <string>
#include <utility>

#include "cv/log.hpp"
#include "cv/shell/wire/page_message.hpp"
#include "cv/shell/wire/page_script.hpp"
#include "gtk_shell.hpp"

namespace cv::shell::gtk {

namespace {

// Below GTK's idle callbacks, its accessibility's focus notice among them (see on_focus_in).
constexpr gint window_active_priority = G_PRIORITY_DEFAULT_IDLE + 10;

// Whether the X server's keyboard focus is in this toplevel (GDK gives the
// focus to a child of it). While a key grab is active, such as a global
// shortcut's keys being held, GTK counts the focus as lost although the X
// focus stays where it was; a window that still holds it has not lost it.
bool holds_x_focus(GtkWidget* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  if (gdk_window == nullptr || !GDK_IS_X11_WINDOW(gdk_window)) return false;
  GdkDisplay* display = gdk_window_get_display(gdk_window);
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  const ::Window top = GDK_WINDOW_XID(gdk_window);
  ::Window at = 0;
  int revert = 0;
  bool held = false;
  // A window may go away while we walk up from the focus.
  gdk_x11_display_error_trap_push(display);
  XGetInputFocus(x, &at, &revert);
  for (int depth = 0; depth < 64 && at != None && at != PointerRoot; ++depth) {
    if (at == top) {
      held = true;
      break;
    }
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(x, at, &root, &parent, &children, &count) == 0) break;
    if (children != nullptr) XFree(children);
    if (parent == root) break;
    at = parent;
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  return held;
}

}  // namespace

WindowEntry* GtkShell::find_window(std::string_view label) {
  auto it = windows_.find(label);
  if (it == windows_.end() || it->second->destroyed) return nullptr;
  return it->second.get();
}

Result<> GtkShell::do_create_window(const WindowConfig& config) {
  return ui()->call([&]() -> Result<> {
    if (find_window(config.label) != nullptr) return fail(ErrorKind::window_exists, config.label);
    auto entry = std::make_unique<WindowEntry>();
    entry->shell = this;
    entry->label = config.label;
    entry->paint_ahead = config.paint_ahead;
    entry->waiting_page = WebViewSpec{
        own_origin() + "/" + config.path,
        wire::page_script(config.label, options_.url_opener && options_.url_opener->page_script),
        config.drag_drop_enabled};

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    entry->window = window;
    GtkWindow* gw = as<GtkWindow>(window);
    gtk_window_set_title(gw, config.title.c_str());
    gtk_window_set_default_size(gw, static_cast<gint>(config.width), static_cast<gint>(config.height));
    gtk_window_set_resizable(gw, config.resizable);
    gtk_window_set_decorated(gw, config.decorations);
    gtk_window_set_keep_above(gw, config.always_on_top);
    gtk_window_set_skip_taskbar_hint(gw, config.skip_taskbar);
    gtk_window_set_skip_pager_hint(gw, config.skip_taskbar);
    gtk_window_set_focus_on_map(gw, config.focus);
    if (config.center) gtk_window_set_position(gw, GTK_WIN_POS_CENTER);
    if (config.icon) {
      // GTK copies what it needs from the pixbuf, so it may borrow the configuration's pixels.
      const RgbaImage& icon = *config.icon;
      const GOwned<GdkPixbuf> pixbuf(
          gdk_pixbuf_new_from_data(icon.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                   static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr));
      gtk_window_set_icon(gw, pixbuf.get());
    }
    connect(window, "delete-event", callback(&GtkShell::on_delete), entry.get());
    connect(window, "destroy", callback(&GtkShell::on_destroy), entry.get());
    connect(window, "focus-in-event", callback(&GtkShell::on_focus_in), entry.get());
    connect(window, "focus-out-event", callback(&GtkShell::on_focus_out), entry.get());
    connect(window, "window-state-event", callback(&GtkShell::on_state), entry.get());
    connect(window, "key-press-event", callback(&GtkShell::on_key_press), entry.get());

    windows_[config.label] = std::move(entry);
    waiting_pages_.push_back(config.label);
    if (in_setup_) return {};
    return attach_views();
  });
}

bool GtkShell::do_has_window(std::string_view label) {
  return ui()->call([&]() -> Result<bool> { return find_window(label) != nullptr; }).value_or(false);
}

Result<> GtkShell::do_window_action(std::string_view label, WindowAction action) {
  return ui()->call([&]() -> Result<> {
    WindowEntry* w = find_window(label);
    if (w == nullptr) return fail(ErrorKind::window_missing, std::string(label));
    GtkWindow* gw = as<GtkWindow>(w->window);
    // A window shown during setup does not wait for setup's end: it gets its page now, and so do
    // the windows made before it, whose views come first.
    if ((action == WindowAction::show || action == WindowAction::set_focus) && w->waiting_page) {
      if (auto attached = attach_views(); !attached) return attached;
    }
    // A show takes the view back from painting ahead, which it makes needless.
    if (action == WindowAction::show || action == WindowAction::set_focus) {
      w->painted_ahead = true;
      end_paint_ahead(*w, false);
    }
    switch (action) {
      case WindowAction::show: gtk_widget_show(w->window); break;
      case WindowAction::hide: gtk_widget_hide(w->window); break;
      case WindowAction::unminimize: gtk_window_deiconify(gw); break;
      case WindowAction::set_focus: {
        // The X server's time lets a window manager honour a focus request made without a click.
        GdkWindow* gdk_window = gtk_widget_get_window(w->window);
        guint32 time = GDK_CURRENT_TIME;
        if (gdk_window != nullptr && GDK_IS_X11_WINDOW(gdk_window)) time = gdk_x11_get_server_time(gdk_window);
        // The page takes the keys only while its view is the window's focus widget, and GTK may
        // have none by now: a window hidden while a hotkey's grab held its focus, or one whose
        // view came after it was first shown. The key typed first would reach no page.
        if (w->view != nullptr) gtk_widget_grab_focus(w->view);
        gtk_window_present_with_time(gw, time);
        w->first_key_pending = true;
        w->brought_forward_at = time;
        break;
      }
    }
    return {};
  });
}

Result<bool> GtkShell::do_window_question(std::string_view label, WindowQuestion question) {
  return ui()->call([&]() -> Result<bool> {
    WindowEntry* w = find_window(label);
    if (w == nullptr) return fail(ErrorKind::window_missing, std::string(label));
    switch (question) {
      case WindowQuestion::visible: return gtk_widget_get_visible(w->window) != FALSE;
      case WindowQuestion::focused:
        return gtk_window_is_active(as<GtkWindow>(w->window)) != FALSE ||
               (gtk_widget_get_visible(w->window) != FALSE && holds_x_focus(w->window));
      case WindowQuestion::minimized: return w->minimized;
    }
    return false;
  });
}

void GtkShell::fire_window_event(WindowEntry& w, WindowEventKind kind, bool* prevented) {
  WindowEvent event{kind};
  if (window_event_handler()) window_event_handler()(Window(*this, w.label), event);
  if (prevented != nullptr) *prevented = event.close_prevented;
}

gboolean GtkShell::on_delete(GtkWidget*, GdkEvent*, gpointer data) noexcept {
  auto* w = static_cast<WindowEntry*>(data);
  bool prevented = false;
  w->shell->fire_window_event(*w, WindowEventKind::close_requested, &prevented);
  return prevented ? TRUE : FALSE;
}

void GtkShell::on_destroy(GtkWidget*, gpointer data) noexcept {
  // The entry stays (signals of the dying view may still name it) but the label is free again.
  static_cast<WindowEntry*>(data)->destroyed = true;
}

// GTK gives the keyboard focus to the web view, and its accessible (a bare container, neither
// enabled nor named) is what a screen reader hears as the window's focus. The page is told once
// GTK has finished with the focus change and its accessibility events have gone out, so the
// page's own focus event comes after them and is the one the screen reader follows. GTK's
// accessibility tells of a focus change from an idle callback of its own, which it moves to the
// end of the queue when the focus changes again meanwhile; at the default idle priority ours
// could run first on a busy machine. One priority lower, every idle callback of the default
// priority pending (that one included) runs first, and the accessibility bus's messages it
// queues are written by the bus connection's source, of a higher priority still.
gboolean GtkShell::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) noexcept {
  auto* w = static_cast<WindowEntry*>(data);
  w->shell->fire_window_event(*w, WindowEventKind::focus_gained);
  if (w->active_notice == 0)
    w->active_notice = g_idle_add_full(window_active_priority, &GtkShell::on_window_active, w, nullptr);
  return FALSE;
}

gboolean GtkShell::on_window_active(gpointer data) noexcept {
  auto* w = static_cast<WindowEntry*>(data);
  w->active_notice = 0;
  GtkShell& shell = *w->shell;
  const bool active = !w->destroyed && gtk_window_is_active(as<GtkWindow>(w->window)) != FALSE;
  if (active && w->page_ready && shell.page_listens(w->label, wire::window_active_event))
    shell.deliver_event(*w, std::string(wire::window_active_event), "null");
  return G_SOURCE_REMOVE;
}

gboolean GtkShell::on_focus_out(GtkWidget* window, GdkEvent*, gpointer data) noexcept {
  auto* w = static_cast<WindowEntry*>(data);
  if (holds_x_focus(window)) {
    // A key grab, not the user: the focus is still ours. Should it move on
    // while the grab lasts (a window switcher), GTK says nothing more, so the
    // X focus is watched until GTK has it back.
    if (w->grabbed_focus_watch == 0) w->grabbed_focus_watch = g_timeout_add(50, &GtkShell::on_grabbed_focus_check, w);
    return FALSE;
  }
  w->shell->fire_window_event(*w, WindowEventKind::focus_lost);
  return FALSE;
}

gboolean GtkShell::on_grabbed_focus_check(gpointer data) noexcept {
  auto* w = static_cast<WindowEntry*>(data);
  const bool watching = !w->destroyed && gtk_widget_get_visible(w->window) != FALSE &&
                        gtk_window_is_active(as<GtkWindow>(w->window)) == FALSE;
  if (watching && holds_x_focus(w->window)) return G_SOURCE_CONTINUE;
  w->grabbed_focus_watch = 0;
  if (watching) w->shell->fire_window_event(*w, WindowEventKind::focus_lost);
  return G_SOURCE_REMOVE;
}

gboolean GtkShell::on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) noexcept {
  static_cast<WindowEntry*>(data)->minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  return FALSE;
}

// Painting ahead. The first time a web process shows a page and paints it, both are slow: on
// Xvfb the clipboard popup's first show spent 15-35 ms waiting for them (GTK's first draw of the
// view waits for the page's frame), where a later show waits for none. So a window that asks for
// it lends its view, a little after its page is ready, to a window off the screen: GTK draws that
// one into memory, no window reaches the X server or the window manager, nothing is shown and
// the focus stays where it is, while the engine counts the page visible and paints it. Once the
// page has drawn a frame there, or the limit has passed, the view goes back into its hidden
// window, and the first show finds the engine as warm as a later show does.
namespace {

// After the page's readiness: its first rows and its language come a little later.
constexpr guint paint_ahead_after_ms = 500;
// A page that draws no frame (a busy machine, a page that stalls) gives its view back anyway.
constexpr guint paint_ahead_limit_ms = 3000;

}  // namespace

void GtkShell::plan_paint_ahead(WindowEntry& w) {
  if (!w.paint_ahead || w.painted_ahead || w.paint_ahead_timer != 0 || w.offscreen != nullptr) return;
  w.paint_ahead_timer = g_timeout_add(paint_ahead_after_ms, &GtkShell::on_paint_ahead, &w);
}

gboolean GtkShell::on_paint_ahead(gpointer data) noexcept {
  auto* w = static_cast<WindowEntry*>(data);
  w->paint_ahead_timer = 0;
  GtkShell& shell = *w->shell;
  if (w->destroyed || w->painted_ahead || w->view == nullptr || !shell.views_ ||
      gtk_widget_get_visible(w->window) != FALSE)
    return G_SOURCE_REMOVE;
  w->painted_ahead = true;
  cv::log::debug(log_target, "painting page ahead", {{"label", w->label}});
  gint width = 0, height = 0;
  gtk_window_get_default_size(as<GtkWindow>(w->window), &width, &height);
  w->offscreen = gtk_offscreen_window_new();
  // Laid out at the window's own size, so the show finds the same layout.
  gtk_widget_set_size_request(w->offscreen, width, height);
  g_object_ref(w->view);
  gtk_container_remove(as<GtkContainer>(w->window), w->view);
  gtk_container_add(as<GtkContainer>(w->offscreen), w->view);
  g_object_unref(w->view);
  w->paint_ahead_since = g_get_monotonic_time();
  gtk_widget_show(w->offscreen);
  w->paint_ahead_wait.reset(g_cancellable_new());
  shell.views_->when_drawn(w->view, w->paint_ahead_wait.get(), [&shell, label = w->label](bool drawn) {
    if (WindowEntry* entry = shell.find_window(label)) shell.end_paint_ahead(*entry, drawn);
  });
  w->paint_ahead_limit = g_timeout_add(paint_ahead_limit_ms, &GtkShell::on_paint_ahead_limit, w);
  return G_SOURCE_REMOVE;
}

gboolean GtkShell::on_paint_ahead_limit(gpointer data) noexcept {
  auto* w = static_cast<WindowEntry*>(data);
  w->paint_ahead_limit = 0;
  w->shell->end_paint_ahead(*w, false);
  return G_SOURCE_REMOVE;
}

void GtkShell::end_paint_ahead(WindowEntry& w, bool drawn) {
  if (w.paint_ahead_timer != 0) g_source_remove(w.paint_ahead_timer);
  w.paint_ahead_timer = 0;
  if (w.offscreen == nullptr) return;
  if (w.paint_ahead_limit != 0) g_source_remove(w.paint_ahead_limit);
  w.paint_ahead_limit = 0;
  // The page's frame is no longer waited for; a wait still under way is answered to nobody.
  if (w.paint_ahead_wait) g_cancellable_cancel(w.paint_ahead_wait.get());
  w.paint_ahead_wait.reset();
  GtkWidget* offscreen = std::exchange(w.offscreen, nullptr);
  g_object_ref(w.view);
  gtk_container_remove(as<GtkContainer>(offscreen), w.view);
  gtk_container_add(as<GtkContainer>(w.window), w.view);
  g_object_unref(w.view);
  gtk_widget_destroy(offscreen);
  cv::log::debug(log_target, "page painted ahead",
                 {{"label", w.label}, {"drawn", drawn}, {"ms", (g_get_monotonic_time() - w.paint_ahead_since) / 1000}});
}

namespace {

// The window whose paste key waits for the clipboard's targets.
struct PasteRequest {
  GtkShell* shell;
  std::string label;
};

}  // namespace

// Ctrl+V in a page that takes picture pastes itself. WebKit's own paste first reads every type the
// clipboard offers into the page's paste event: seconds for a picture of 20 MB, which the page
// then has the native side read again. So the key waits here for the clipboard's targets (GTK
// asks the owner once and keeps them until the clipboard changes): a picture without text is
// the page's, as an event; anything else is pasted by WebKit as the key would have.
gboolean GtkShell::on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) noexcept {
  auto* w = static_cast<WindowEntry*>(data);
  constexpr guint held = GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK;
  if ((event->state & held) != GDK_CONTROL_MASK || (event->keyval != GDK_KEY_v && event->keyval != GDK_KEY_V))
    return give_first_key(*w, event) ? TRUE : FALSE;
  if (w->view == nullptr || !w->page_ready || !w->shell->page_listens(w->label, wire::paste_picture_event))
    return give_first_key(*w, event) ? TRUE : FALSE;
  gtk_clipboard_request_targets(gtk_widget_get_clipboard(w->window, GDK_SELECTION_CLIPBOARD),
                                &GtkShell::on_paste_targets, new PasteRequest{w->shell, w->label});
  return TRUE;
}

// The web view sends each key press to the page, and one the page leaves unhandled back to GTK
// (its window's shortcuts may want it), marking itself to let that copy pass when it comes
// through. GTK drops the copy unseen when its window is hidden by then, as a hotkey hides a
// window in the middle of its keys (the page's answer about Super and Alt comes later on a busy
// machine): the mark stays, and the view passes on the next key press it gets without giving it
// to the page, the first key of the window's next showing. So that key is handed to the view
// here: a view that passed it on has used up its mark, and is given it again.
bool GtkShell::give_first_key(WindowEntry& w, GdkEventKey* event) {
  if (!w.first_key_pending || w.view == nullptr) return false;
  // A key pressed before the window came forward is the view's copy of an earlier key.
  if (w.brought_forward_at != GDK_CURRENT_TIME && static_cast<gint32>(event->time - w.brought_forward_at) < 0)
    return false;
  w.first_key_pending = false;
  if (gtk_window_get_focus(as<GtkWindow>(w.window)) != w.view) return false;
  auto* key = reinterpret_cast<GdkEvent*>(event);
  return gtk_widget_event(w.view, key) != FALSE || gtk_widget_event(w.view, key) != FALSE;
}

void GtkShell::on_paste_targets(GtkClipboard*, GdkAtom* targets, gint count, gpointer data) noexcept {
  const std::unique_ptr<PasteRequest> request(static_cast<PasteRequest*>(data));
  GtkShell& shell = *request->shell;
  WindowEntry* w = shell.find_window(request->label);
  if (w == nullptr || w->view == nullptr) return;
  // Files copied in a file manager come as addresses and text, which WebKit pastes as text.
  const bool picture_alone = targets != nullptr && gtk_targets_include_image(targets, count, FALSE) != FALSE &&
                             gtk_targets_include_text(targets, count) == FALSE &&
                             gtk_targets_include_uri(targets, count) == FALSE;
  if (picture_alone && w->page_ready && shell.page_listens(w->label, wire::paste_picture_event))
    shell.deliver_event(*w, std::string(wire::paste_picture_event), "null");
  else if (shell.views_) shell.views_->paste(w->view);
}

}  // namespace cv::shell::gtk
