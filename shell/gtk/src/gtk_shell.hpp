// The desktop backend's shell, shared by its files: one per concern (queue, windows, pages,
// tray, shortcuts, dialogs, toolkit log, life cycle). Only these files include GTK; WebKit is
// the web view module's alone (web_views.hpp).
#pragma once

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cv/shell/folders.hpp"
#include "cv/shell/gtk/linux_services.hpp"
#include "cv/shell/pending_events.hpp"
#include "cv/shell/shell.hpp"
#include "gobject_glue.hpp"
#include "web_views.hpp"

namespace cv::shell::gtk {

inline constexpr std::string_view log_target = "cv_shell::gtk";

// gtk_queue.cpp: the shared UI queue drained by the GLib main loop of this thread.
void attach_to_main_loop(const std::shared_ptr<UiQueue>& queue);

// glib_log.cpp: GLib, GTK and WebKit messages of this process go to cv::log from now on.
void route_toolkit_log();

class GtkShell;

struct WindowEntry final : WebPage {
  WindowEntry() = default;
  WindowEntry(const WindowEntry&) = delete;
  WindowEntry& operator=(const WindowEntry&) = delete;
  ~WindowEntry() {
    if (grabbed_focus_watch != 0) g_source_remove(grabbed_focus_watch);
    if (active_notice != 0) g_source_remove(active_notice);
    if (paint_ahead_timer != 0) g_source_remove(paint_ahead_timer);
    if (paint_ahead_limit != 0) g_source_remove(paint_ahead_limit);
    if (paint_ahead_wait) g_cancellable_cancel(paint_ahead_wait.get());
  }

  // gtk_pages.cpp
  void page_message(std::string origin, std::string text, std::function<void(const Answer&)> reply) override;
  void load_started() override;

  GtkShell* shell;
  std::string label;
  GtkWidget* window = nullptr;
  GtkWidget* view = nullptr;
  // The page the window gets once the views are there (see GtkShell::attach_views).
  std::optional<WebViewSpec> waiting_page;
  bool page_ready = false;
  bool minimized = false;
  bool destroyed = false;
  // The timer that watches a focus GTK counted as lost during a key grab.
  guint grabbed_focus_watch = 0;
  // The idle call that tells the page its window came forward (see GtkShell::on_focus_in).
  guint active_notice = 0;
  // Painting ahead (gtk_windows.cpp): whether the window wants it, whether its
  // document had it (or a show that made it needless), the window off the screen that holds the
  // view meanwhile, the timers that start and bound it, and the wait for the page's frame.
  bool paint_ahead = false;
  bool painted_ahead = false;
  GtkWidget* offscreen = nullptr;
  guint paint_ahead_timer = 0;
  guint paint_ahead_limit = 0;
  gint64 paint_ahead_since = 0;
  GOwned<GCancellable> paint_ahead_wait;
  // Set when the window is brought forward, until its first key press (see GtkShell::on_key_press),
  // with the X server's time then (0 where there is none).
  bool first_key_pending = false;
  guint32 brought_forward_at = 0;
  PendingEvents pending_events;
};

struct TrayEntry;

struct TrayItemRef {
  TrayEntry* tray;
  std::string item_id;
};

// gtk_tray.cpp: destroys a tray menu of ours with its items and gives our reference back.
void destroy_menu(GtkWidget* menu) noexcept;

struct TrayEntry {
  std::string id;
  GOwned<AppIndicator> indicator;
  GOwned<GtkWidget, &destroy_menu> menu;
  // Every item of the menu and its submenus that has an id, for its text.
  std::map<std::string, GtkMenuItem*, std::less<>> items;
  std::map<std::string, GtkCheckMenuItem*, std::less<>> checks;
  std::map<std::string, bool, std::less<>> checked;
  TrayClickHandler on_click;
  bool setting_check = false;  // GTK reports our own set_active as an activation
  unsigned icon_serial = 0;
  std::string icon_file;  // the picture shown now; empty for the theme's stand-in
  RgbaImage icon_image;   // the picture in icon_file, so that the same one is not handed over again
  std::string tooltip;
};

class GtkShortcuts;
class HandoverReaders;

// gtk_pages.cpp: the pages' big messages, decoded and run one after another on a thread of their
// own, so that the small ones the UI thread takes meanwhile do not wait for them. The thread
// starts with the first big message; stop() drops what has not begun and waits for what has.
class BigMessages {
 public:
  // Messages at least this long go here.
  static constexpr std::size_t threshold = 1024 * 1024;

  BigMessages() = default;
  BigMessages(const BigMessages&) = delete;
  BigMessages& operator=(const BigMessages&) = delete;
  ~BigMessages() { stop(); }

  // What waits for the thread at most: a page that posts faster than they are read must not
  // fill the memory. One message beyond it is refused as a malformed one is.
  static constexpr std::size_t max_waiting_bytes = 64 * 1024 * 1024;

  enum class Posted {
    queued,
    full,       // the messages waiting already hold max_waiting_bytes with this one
    no_thread,  // none could be started, or stop() came first
  };
  // `bytes`: the message's length, counted against max_waiting_bytes until its job starts.
  Posted post(std::size_t bytes, std::function<void()> job);
  void stop();

 private:
  void serve();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::pair<std::size_t, std::function<void()>>> jobs_;
  std::size_t waiting_bytes_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

class GtkShell final : public Shell, private WebViewHost {
 public:
  GtkShell(ShellOptions options, std::optional<SingleInstance> instance);
  ~GtkShell() override;

 protected:
  void do_page_ready(std::string_view label) override;
  Result<> do_create_window(const WindowConfig& config) override;
  bool do_has_window(std::string_view label) override;
  Result<> do_window_action(std::string_view label, WindowAction action) override;
  Result<bool> do_window_question(std::string_view label, WindowQuestion question) override;
  Result<> do_emit(std::string_view event, std::string_view payload_json) override;
  Result<> do_emit_to(std::string_view label, std::string_view event, std::string_view payload_json) override;
  cv::expected<int, RunFailure> do_run(SetupStep& setup) override;
  void do_after_exit() override;
  void do_exit(int code) override;
  void do_restart() override;
  void do_show_error_dialog(std::string_view caption, std::string_view text) override;
  Result<std::filesystem::path> do_data_dir() override { return app_data_dir(options_.app_identifier, process_env()); }
  Result<std::filesystem::path> do_log_dir() override { return app_log_dir(options_.app_identifier, process_env()); }
  Result<> do_create_tray(TrayIconSpec spec) override;
  bool do_has_tray(std::string_view id) override;
  Result<> do_set_tray_menu(std::string_view id, TrayMenu menu) override;
  Result<> do_set_tray_image(std::string_view id, RgbaImage image) override;
  Result<> do_set_tray_title(std::string_view id, std::string_view title) override;
  Result<> do_set_tray_tooltip(std::string_view id, std::string_view tooltip) override;
  Result<> do_set_tray_item_checked(std::string_view id, std::string_view item_id, bool checked) override;
  Result<> do_set_tray_item_text(std::string_view id, std::string_view item_id, std::string_view text) override;
  Result<> do_remove_tray(std::string_view id) override;
  UrlOpener* do_url_opener() override { return url_opener_.get(); }
  FolderPicker* do_folder_picker() override { return folder_picker_.get(); }
  Autostart* do_autostart() override { return autostart_.get(); }
  Result<GlobalShortcuts*> do_add_global_shortcuts() override;
  GlobalShortcuts* do_global_shortcuts() override;

 private:
  // gtk_shell.cpp
  void listen_for_later_launches();
  // gtk_windows.cpp
  WindowEntry* find_window(std::string_view label);
  void fire_window_event(WindowEntry& w, WindowEventKind kind, bool* prevented = nullptr);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) noexcept;
  static void on_destroy(GtkWidget*, gpointer data) noexcept;
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) noexcept;
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) noexcept;
  static gboolean on_grabbed_focus_check(gpointer data) noexcept;
  static gboolean on_window_active(gpointer data) noexcept;
  static bool give_first_key(WindowEntry& w, GdkEventKey* event);
  static gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) noexcept;
  static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) noexcept;
  static void on_paste_targets(GtkClipboard*, GdkAtom* targets, gint count, gpointer data) noexcept;
  void plan_paint_ahead(WindowEntry& w);
  static gboolean on_paint_ahead(gpointer data) noexcept;
  static gboolean on_paint_ahead_limit(gpointer data) noexcept;
  void end_paint_ahead(WindowEntry& w, bool drawn);
  // gtk_pages.cpp
  friend struct WindowEntry;
  std::optional<Asset> asset(std::string_view path) override;
  void automation_closed() override { exit(0); }
  // Gives every window made so far its page, loading the web view module the first time.
  Result<> attach_views();
  void deliver_event(WindowEntry& w, const std::string& event, const std::string& payload);
  void queue_event(WindowEntry& w, std::string event, std::string payload);
  // gtk_tray.cpp
  Result<GtkWidget*> build_menu(TrayEntry& tray, const TrayMenu& menu);
  void append_items(TrayEntry& tray, GtkWidget* shell_menu, const std::vector<TrayItem>& items);
  Result<> show_tray_icon(TrayEntry& tray, const RgbaImage& image);
  TrayEntry* find_tray(std::string_view id);
  Result<std::string> write_tray_icon(TrayEntry& tray, const RgbaImage& image);
  static void on_tray_activate(GtkMenuItem* item, gpointer data) noexcept;
  void destroy_trays();

  ShellOptions options_;
  std::optional<SingleInstance> instance_;
  guint instance_watch_ = 0;
  // The session's end signals end the loop as exit(0) does.
  std::optional<EndSignals> end_signals_;
  guint end_signal_watch_ = 0;
  void watch_end_signals();
  std::unique_ptr<HandoverReaders> handover_readers_;
  bool automation_ = false;
  BigMessages big_messages_;  // before the views: a job's answer may still reach a view
  std::unique_ptr<WebViews> views_;
  std::optional<Error> views_failure_;  // the module did not load; it is not tried again
  // While setup runs, windows wait for their pages until setup is done: the tray and the
  // hotkeys come up without waiting for WebKit.
  bool in_setup_ = false;
  std::vector<std::string> waiting_pages_;  // labels of the windows without their page yet, in order
  std::map<std::string, std::unique_ptr<WindowEntry>, std::less<>> windows_;
  std::map<std::string, std::unique_ptr<TrayEntry>, std::less<>> trays_;
  std::unique_ptr<UrlOpener> url_opener_;
  std::unique_ptr<FolderPicker> folder_picker_;
  std::unique_ptr<Autostart> autostart_;
  std::unique_ptr<GtkShortcuts> shortcuts_;
  std::atomic<bool> exit_requested_{false};
  std::atomic<int> exit_code_{0};
  std::atomic<bool> restart_{false};
  std::atomic<bool> loop_running_{false};  // show_error_dialog reads it from any thread
};

// gtk_dialogs.cpp
std::unique_ptr<FolderPicker> make_folder_picker(std::shared_ptr<UiQueue> ui);

// gtk_shortcuts.cpp
class GtkShortcuts final : public GlobalShortcuts {
 public:
  explicit GtkShortcuts(std::shared_ptr<UiQueue> ui) : ui_(std::move(ui)) {}
  ~GtkShortcuts() override;
  Result<> register_shortcut(std::string_view accelerator, ShortcutHandler handler) override;
  Result<> unregister(std::string_view accelerator) override;
  Result<> unregister_all() override;

 private:
  struct Binding {
    std::string keystring;
    ShortcutHandler handler;
  };
  static void on_key(const char*, void* data) noexcept;
  std::shared_ptr<UiQueue> ui_;
  std::map<std::string, std::unique_ptr<Binding>, std::less<>> bindings_;
};

}  // namespace cv::shell::gtk
