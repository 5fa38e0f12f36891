#include "cv/shell/gtk/gtk_shell.hpp"

#include "cv/log.hpp"

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <keybinder.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <cstring>
#include <future>
#include <map>
#include <stdexcept>
#include <thread>


#include "cv/shell/folders.hpp"
#include "cv/shell/gtk/linux_services.hpp"
#include "page_script.hpp"

namespace cv::shell::gtk {

namespace {

// GObject "casts" are C casts in GTK's macros; these keep ours in one place. The types are
// C structs whose first member is the parent type, so the pointer conversion is exact.
template <class To, class From>
To* as(From* p) {
  return reinterpret_cast<To*>(p);
}

template <class F>
GCallback callback(F f) {
  return reinterpret_cast<GCallback>(f);
}

gulong connect(gpointer instance, const char* signal, GCallback handler, gpointer data,
               GClosureNotify destroy = nullptr) {
  return g_signal_connect_data(instance, signal, handler, data, destroy, G_CONNECT_DEFAULT);
}

template <class T>
void delete_closure_data(gpointer data, GClosure*) {
  delete static_cast<T*>(data);
}

void drop_menu(GtkWidget* menu) {
  gtk_widget_destroy(menu);
  g_object_unref(menu);
}

std::string origin_of(std::string_view uri) {
  const auto scheme_end = uri.find("://");
  if (scheme_end == std::string_view::npos) return {};
  const auto path = uri.find_first_of("/?#", scheme_end + 3);
  return std::string(uri.substr(0, path));
}

// ---------------------------------------------------------------- UI queue

// Jobs for the GTK main loop. Shared with responders and services so that a late answer or a
// call after the end finds "stopped" instead of a destroyed shell.
struct UiQueue {
  std::thread::id ui_thread;
  std::atomic<bool> stopped{false};

  bool on_ui_thread() const { return std::this_thread::get_id() == ui_thread; }

  Result<> post(std::function<void()> job) {
    if (stopped.load()) return fail(ErrorKind::stopped, "");
    auto* heap = new std::function<void()>(std::move(job));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) noexcept -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) noexcept { delete static_cast<std::function<void()>*>(data); });
    return {};
  }

  Result<> run_and_wait(std::function<void()> job) {
    if (on_ui_thread()) {
      job();
      return {};
    }
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    if (auto ok = post([job = std::move(job), done] {
          job();
          done->set_value();
        });
        !ok) {
      return ok;
    }
    try {
      finished.get();  // a job dropped unrun at the end breaks the promise
    } catch (const std::future_error&) {
      return fail(ErrorKind::stopped, "");
    }
    return {};
  }

  // Runs fn on the UI thread and hands back its result.
  template <class F>
  auto call(F&& fn) -> decltype(fn()) {
    using R = decltype(fn());
    if (on_ui_thread()) return fn();
    std::optional<R> out;
    if (auto ok = run_and_wait([&] { out.emplace(fn()); }); !ok) return cv::unexpected(ok.error());
    return std::move(*out);
  }
};

class GtkShell;

struct WindowEntry {
  GtkShell* shell;
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  bool page_ready = false;
  bool minimized = false;
  bool destroyed = false;
  std::deque<std::pair<std::string, std::string>> pending_events;
};

struct TrayEntry;

struct TrayItemRef {
  TrayEntry* tray;
  std::string item_id;
};

struct TrayEntry {
  std::string id;
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  std::map<std::string, GtkCheckMenuItem*, std::less<>> checks;
  std::map<std::string, bool, std::less<>> checked;
  TrayClickHandler on_click;
  bool setting_check = false;  // GTK reports our own set_active as an activation
  unsigned icon_serial = 0;
};

class GtkShortcuts;

// ---------------------------------------------------------------- the shell

class GtkShell final : public Shell {
 public:
  GtkShell(ShellOptions options, std::optional<SingleInstance> instance);
  ~GtkShell() override;

  Result<> create_window(const WindowConfig& config) override;
  bool has_window(std::string_view label) override;
  Result<> window_action(std::string_view label, WindowAction action) override;
  Result<bool> window_question(std::string_view label, WindowQuestion question) override;
  void set_window_event_handler(WindowEventHandler handler) override { window_handler_ = std::move(handler); }
  Result<> emit(std::string_view event, std::string_view payload_json) override;
  Result<> emit_to(std::string_view label, std::string_view event, std::string_view payload_json) override;
  void set_command_handler(CommandHandler handler) override { command_handler_ = std::move(handler); }
  bool on_ui_thread() const override { return ui_->on_ui_thread(); }
  Result<> run_on_ui_thread(std::function<void()> job) override { return ui_->post(std::move(job)); }
  Result<> run_on_ui_thread_and_wait(std::function<void()> job) override {
    return ui_->run_and_wait(std::move(job));
  }
  int run(SetupStep setup, ExitHandler on_exit) override;
  void exit(int code) override;
  void restart() override;
  void show_error_dialog(std::string_view caption, std::string_view text) override;
  Result<std::filesystem::path> data_dir() override { return app_data_dir(options_.app_identifier, process_env()); }
  Result<std::filesystem::path> log_dir() override { return app_log_dir(options_.app_identifier, process_env()); }
  Result<> create_tray(TrayIconSpec spec) override;
  bool has_tray(std::string_view id) override;
  Result<> set_tray_menu(std::string_view id, TrayMenu menu) override;
  Result<> set_tray_tooltip(std::string_view id, std::string_view tooltip) override;
  Result<> set_tray_item_checked(std::string_view id, std::string_view item_id, bool checked) override;
  Result<> remove_tray(std::string_view id) override;
  UrlOpener* url_opener() override { return url_opener_.get(); }
  FolderPicker* folder_picker() override { return folder_picker_.get(); }
  Autostart* autostart() override { return autostart_.get(); }
  Result<GlobalShortcuts*> add_global_shortcuts() override;
  GlobalShortcuts* global_shortcuts() override;

  std::shared_ptr<UiQueue> ui() const { return ui_; }

 private:
  WindowEntry* find_window(std::string_view label);
  void deliver_event(WindowEntry& w, const std::string& event, const std::string& payload);
  void queue_event(WindowEntry& w, std::string event, std::string payload);
  void fire_window_event(WindowEntry& w, WindowEventKind kind, bool* prevented = nullptr);
  void handle_message(WindowEntry& w, JSCValue* value, WebKitScriptMessageReply* reply);
  bool allowed_uri(std::string_view uri) const;
  void serve(WebKitURISchemeRequest* request);
  Result<GtkWidget*> build_menu(TrayEntry& tray, const TrayMenu& menu);
  Result<std::string> write_tray_icon(TrayEntry& tray, const RgbaImage& image);

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) noexcept;
  static void on_destroy(GtkWidget*, gpointer data) noexcept;
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) noexcept;
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) noexcept;
  static gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) noexcept;
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data) noexcept;
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) noexcept;
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) noexcept;
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) noexcept { return nullptr; }
  static void on_tray_activate(GtkMenuItem* item, gpointer data) noexcept;

  ShellOptions options_;
  std::shared_ptr<UiQueue> ui_ = std::make_shared<UiQueue>();
  std::optional<SingleInstance> instance_;
  guint instance_watch_ = 0;
  bool automation_ = false;
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* first_view_ = nullptr;  // later views are its related views: one web process
  std::vector<WebKitWebView*> automation_views_;
  std::size_t automation_handed_ = 0;
  std::map<std::string, std::unique_ptr<WindowEntry>, std::less<>> windows_;
  std::map<std::string, std::unique_ptr<TrayEntry>, std::less<>> trays_;
  WindowEventHandler window_handler_;
  CommandHandler command_handler_;
  std::unique_ptr<UrlOpener> url_opener_;
  std::unique_ptr<FolderPicker> folder_picker_;
  std::unique_ptr<Autostart> autostart_;
  std::unique_ptr<GtkShortcuts> shortcuts_;
  std::atomic<bool> exit_requested_{false};
  std::atomic<int> exit_code_{0};
  std::atomic<bool> restart_{false};
  std::atomic<bool> loop_running_{false};  // show_error_dialog reads it from any thread
};

// ---------------------------------------------------------------- services

class GtkFolderPicker final : public FolderPicker {
 public:
  explicit GtkFolderPicker(std::shared_ptr<UiQueue> ui) : ui_(std::move(ui)) {}
  Result<std::optional<std::filesystem::path>> pick_folder() override {
    return ui_->call([]() -> Result<std::optional<std::filesystem::path>> {
      GtkWidget* dialog = gtk_file_chooser_dialog_new("Choose a folder", nullptr,
                                                      GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
                                                      GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
      std::optional<std::filesystem::path> chosen;
      if (gtk_dialog_run(as<GtkDialog>(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (char* name = gtk_file_chooser_get_filename(as<GtkFileChooser>(dialog))) {
          chosen = std::filesystem::path(name);
          g_free(name);
        }
      }
      gtk_widget_destroy(dialog);
      return chosen;
    });
  }

 private:
  std::shared_ptr<UiQueue> ui_;
};

class GtkShortcuts final : public GlobalShortcuts {
 public:
  explicit GtkShortcuts(std::shared_ptr<UiQueue> ui) : ui_(std::move(ui)) {}
  ~GtkShortcuts() override {
    for (auto& [accel, binding] : bindings_) keybinder_unbind_all(binding->keystring.c_str());
  }

  Result<> register_shortcut(std::string_view accelerator, ShortcutHandler handler) override {
    return ui_->call([&]() -> Result<> {
      auto keystring = keybinder_accelerator(accelerator);
      if (!keystring) return fail(ErrorKind::shortcut_refused, std::string(accelerator) + ": not understood");
      if (bindings_.contains(accelerator)) {
        return fail(ErrorKind::shortcut_refused, std::string(accelerator) + ": already registered");
      }
      auto binding = std::make_unique<Binding>(Binding{*keystring, std::move(handler)});
      // keybinder reports presses only: X11 passive grabs give it no release of the combination.
      if (!keybinder_bind(binding->keystring.c_str(), &GtkShortcuts::on_key, binding.get())) {
        return fail(ErrorKind::shortcut_refused, std::string(accelerator) + ": the combination is taken");
      }
      // The grab is a request on our display connection: wait until the X server has it, so
      // the shortcut works the moment registering returns.
      gdk_display_sync(gdk_display_get_default());
      bindings_.emplace(std::string(accelerator), std::move(binding));
      return {};
    });
  }

  Result<> unregister(std::string_view accelerator) override {
    return ui_->call([&]() -> Result<> {
      auto it = bindings_.find(accelerator);
      if (it == bindings_.end()) return fail(ErrorKind::shortcut_missing, std::string(accelerator));
      keybinder_unbind_all(it->second->keystring.c_str());
      bindings_.erase(it);
      return {};
    });
  }

  Result<> unregister_all() override {
    return ui_->call([&]() -> Result<> {
      for (auto& [accel, binding] : bindings_) keybinder_unbind_all(binding->keystring.c_str());
      bindings_.clear();
      return {};
    });
  }

 private:
  struct Binding {
    std::string keystring;
    ShortcutHandler handler;
  };
  static void on_key(const char*, void* data) noexcept {
    auto* binding = static_cast<Binding*>(data);
    if (binding->handler) binding->handler(ShortcutState::pressed);
  }
  std::shared_ptr<UiQueue> ui_;
  std::map<std::string, std::unique_ptr<Binding>, std::less<>> bindings_;
};

// ---------------------------------------------------------------- construction

GtkShell::GtkShell(ShellOptions options, std::optional<SingleInstance> instance)
    : options_(std::move(options)), instance_(std::move(instance)) {
  ui_->ui_thread = std::this_thread::get_id();
  automation_ = std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;

  context_ = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(
      context_, options_.scheme.c_str(),
      [](WebKitURISchemeRequest* request, gpointer data) noexcept { static_cast<GtkShell*>(data)->serve(request); },
      this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, options_.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, options_.scheme.c_str());

  if (automation_) {
    // Only a WebDriver session asks for this; a normal start never lets automation in.
    webkit_web_context_set_automation_allowed(context_, TRUE);
    connect(context_, "automation-started",
            callback(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) noexcept {
              auto* self = static_cast<GtkShell*>(data);
              WebKitApplicationInfo* info = webkit_application_info_new();
              webkit_application_info_set_name(info, self->options_.app_name.c_str());
              webkit_automation_session_set_application_info(session, info);
              webkit_application_info_unref(info);
              connect(session, "create-web-view",
                      callback(+[](WebKitAutomationSession*, gpointer d) noexcept -> WebKitWebView* {
                        auto* s = static_cast<GtkShell*>(d);
                        if (s->automation_views_.empty()) return nullptr;
                        return s->automation_views_[s->automation_handed_++ % s->automation_views_.size()];
                      }),
                      self);
            }),
            this);
  }

  if (instance_) {
    instance_watch_ = g_unix_fd_add(
        instance_->listen_fd(), G_IO_IN,
        [](gint, GIOCondition, gpointer data) noexcept -> gboolean {
          auto* self = static_cast<GtkShell*>(data);
          while (auto handover = self->instance_->accept_one()) {
            if (self->options_.single_instance && self->options_.single_instance->on_second_instance) {
              self->options_.single_instance->on_second_instance(handover->args, handover->cwd);
            }
          }
          return G_SOURCE_CONTINUE;
        },
        this);
  }
  if (options_.url_opener) url_opener_ = std::make_unique<XdgUrlOpener>();
  if (options_.folder_picker) folder_picker_ = std::make_unique<GtkFolderPicker>(ui_);
  if (options_.autostart) {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    autostart_ = std::make_unique<XdgAutostart>(options_.app_identifier, options_.app_name, exe,
                                                options_.autostart->extra_args, process_env());
  }
}

GtkShell::~GtkShell() {
  ui_->stopped = true;
  shortcuts_.reset();
  if (instance_watch_ != 0) g_source_remove(instance_watch_);
  for (auto& [id, tray] : trays_) {
    g_object_unref(tray->indicator);
    drop_menu(tray->menu);
  }
  for (auto& [label, w] : windows_) {
    if (!w->destroyed) gtk_widget_destroy(w->window);
  }
  if (first_view_ != nullptr) g_object_unref(first_view_);
  g_object_unref(context_);
}

// ---------------------------------------------------------------- windows

WindowEntry* GtkShell::find_window(std::string_view label) {
  auto it = windows_.find(label);
  if (it == windows_.end() || it->second->destroyed) return nullptr;
  return it->second.get();
}

Result<> GtkShell::create_window(const WindowConfig& config) {
  return ui_->call([&]() -> Result<> {
    if (config.label.empty()) return fail(ErrorKind::invalid_argument, "empty window label");
    if (find_window(config.label) != nullptr) return fail(ErrorKind::window_exists, config.label);
    auto entry = std::make_unique<WindowEntry>();
    entry->shell = this;
    entry->label = config.label;

    // One content manager per window: the reply signal says nothing of the sender otherwise.
    entry->content = webkit_user_content_manager_new();
    const std::string script = page_script(config.label, options_.url_opener && options_.url_opener->page_script);
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(entry->content, user_script);
    webkit_user_script_unref(user_script);
    webkit_user_content_manager_register_script_message_handler_with_reply(entry->content, message_handler,
                                                                           nullptr);
    connect(entry->content, "script-message-with-reply-received::cv", callback(&GtkShell::on_message),
            entry.get());

    GObject* object =
        first_view_ == nullptr
            ? as<GObject>(g_object_new(webkit_web_view_get_type(), "web-context", context_, "user-content-manager",
                                       entry->content, "is-controlled-by-automation", automation_, nullptr))
            : as<GObject>(g_object_new(webkit_web_view_get_type(), "related-view", first_view_,
                                       "user-content-manager", entry->content, "is-controlled-by-automation",
                                       automation_, nullptr));
    entry->view = as<WebKitWebView>(object);
    g_object_unref(entry->content);  // the view holds it now
    if (first_view_ == nullptr) first_view_ = as<WebKitWebView>(g_object_ref_sink(object));
    if (automation_) {
      automation_views_.push_back(entry->view);
      // The driver closes views at the end of its session; the program ends with it.
      connect(entry->view, "close", callback(+[](WebKitWebView*, gpointer data) noexcept {
                static_cast<GtkShell*>(data)->exit(0);
              }),
              this);
    }
    connect(entry->view, "load-changed", callback(&GtkShell::on_load_changed), entry.get());
    connect(entry->view, "decide-policy", callback(&GtkShell::on_decide_policy), this);
    connect(entry->view, "create", callback(&GtkShell::on_create), this);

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
    gtk_container_add(as<GtkContainer>(window), as<GtkWidget>(entry->view));
    gtk_widget_show(as<GtkWidget>(entry->view));
    connect(window, "delete-event", callback(&GtkShell::on_delete), entry.get());
    connect(window, "destroy", callback(&GtkShell::on_destroy), entry.get());
    connect(window, "focus-in-event", callback(&GtkShell::on_focus_in), entry.get());
    connect(window, "focus-out-event", callback(&GtkShell::on_focus_out), entry.get());
    connect(window, "window-state-event", callback(&GtkShell::on_state), entry.get());

    const std::string uri = options_.scheme + "://localhost/" + config.path;
    webkit_web_view_load_uri(entry->view, uri.c_str());
    windows_[config.label] = std::move(entry);
    return {};
  });
}

bool GtkShell::has_window(std::string_view label) {
  return ui_->call([&]() -> Result<bool> { return find_window(label) != nullptr; }).value_or(false);
}

Result<> GtkShell::window_action(std::string_view label, WindowAction action) {
  return ui_->call([&]() -> Result<> {
    WindowEntry* w = find_window(label);
    if (w == nullptr) return fail(ErrorKind::window_missing, std::string(label));
    GtkWindow* gw = as<GtkWindow>(w->window);
    switch (action) {
      case WindowAction::show: gtk_widget_show(w->window); break;
      case WindowAction::hide: gtk_widget_hide(w->window); break;
      case WindowAction::unminimize: gtk_window_deiconify(gw); break;
      case WindowAction::set_focus: {
        // The X server's time lets a window manager honour a focus request made without a click.
        GdkWindow* gdk_window = gtk_widget_get_window(w->window);
        guint32 time = GDK_CURRENT_TIME;
        if (gdk_window != nullptr && GDK_IS_X11_WINDOW(gdk_window)) time = gdk_x11_get_server_time(gdk_window);
        gtk_window_present_with_time(gw, time);
        break;
      }
    }
    return {};
  });
}

Result<bool> GtkShell::window_question(std::string_view label, WindowQuestion question) {
  return ui_->call([&]() -> Result<bool> {
    WindowEntry* w = find_window(label);
    if (w == nullptr) return fail(ErrorKind::window_missing, std::string(label));
    switch (question) {
      case WindowQuestion::visible: return gtk_widget_get_visible(w->window) != FALSE;
      case WindowQuestion::focused: return gtk_window_is_active(as<GtkWindow>(w->window)) != FALSE;
      case WindowQuestion::minimized: return w->minimized;
    }
    return false;
  });
}

void GtkShell::fire_window_event(WindowEntry& w, WindowEventKind kind, bool* prevented) {
  WindowEvent event{kind};
  if (window_handler_) window_handler_(Window(*this, w.label), event);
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

gboolean GtkShell::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) noexcept {
  auto* w = static_cast<WindowEntry*>(data);
  w->shell->fire_window_event(*w, WindowEventKind::focus_gained);
  return FALSE;
}

gboolean GtkShell::on_focus_out(GtkWidget*, GdkEvent*, gpointer data) noexcept {
  auto* w = static_cast<WindowEntry*>(data);
  w->shell->fire_window_event(*w, WindowEventKind::focus_lost);
  return FALSE;
}

gboolean GtkShell::on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) noexcept {
  static_cast<WindowEntry*>(data)->minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  return FALSE;
}

// ---------------------------------------------------------------- pages: navigation and assets

bool GtkShell::allowed_uri(std::string_view uri) const {
  return uri == "about:blank" || uri.starts_with(options_.scheme + "://localhost/");
}

gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer data) noexcept {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* self = static_cast<GtkShell*>(data);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(as<WebKitNavigationPolicyDecision>(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Pages never leave the app and never open windows of their own.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || uri == nullptr || !self->allowed_uri(uri)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void GtkShell::serve(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<Asset> asset;
  if (uri != nullptr && allowed_uri(uri) && options_.assets) {
    asset = options_.assets->get(path != nullptr && *path != '\0' ? path : "/");
  }
  if (!asset) {
    GError* error = g_error_new(g_io_error_quark(), G_IO_ERROR_NOT_FOUND, "not found: %s", path ? path : "");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GBytes* bytes = g_bytes_new(asset->bytes.data(), asset->bytes.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->bytes.size()));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // With headers of our own WebKit drops the separate content type, so it goes in here.
  soup_message_headers_replace(headers, "Content-Type", asset->mime.c_str());
  const std::string origin = options_.scheme + "://localhost";
  soup_message_headers_replace(headers, "Access-Control-Allow-Origin", origin.c_str());
  for (const auto& [name, value] : asset->headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_content_type(response, asset->mime.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// ---------------------------------------------------------------- commands

gboolean GtkShell::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                              gpointer data) noexcept {
  auto* w = static_cast<WindowEntry*>(data);
  w->shell->handle_message(*w, value, reply);
  return TRUE;
}

void GtkShell::handle_message(WindowEntry& w, JSCValue* value, WebKitScriptMessageReply* reply) {
  webkit_script_message_reply_ref(reply);
  JSCContext* js = as<JSCContext>(g_object_ref(jsc_value_get_context(value)));
  std::weak_ptr<UiQueue> weak_ui = ui_;
  // Only the UI thread touches WebKit; an answer from elsewhere travels there first.
  auto finish = [reply, js](const Answer& answer) {
    const std::string envelope = answer.ok ? R"({"ok":true,"value":)" + answer.json + "}"
                                           : R"({"ok":false,"error":)" + answer.json + "}";
    JSCValue* result = jsc_value_new_string(js, envelope.c_str());
    webkit_script_message_reply_return_value(reply, result);
    g_object_unref(result);
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  };
  auto deliver = [weak_ui, finish](Answer answer) {
    auto ui = weak_ui.lock();
    if (ui && ui->on_ui_thread()) {
      finish(answer);
    } else if (ui) {
      (void)ui->post([finish, answer = std::move(answer)] { finish(answer); });
    }
  };

  std::string text;
  if (jsc_value_is_string(value)) {
    char* raw = jsc_value_to_string(value);
    text = raw;
    g_free(raw);
  }
  auto message = nlohmann::ordered_json::parse(text, nullptr, false);
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
    deliver(Answer{false, R"("malformed invoke message")"});
    return;
  }
  CommandRequest request{message["cmd"].get<std::string>(),
                         message.contains("args") ? message["args"].dump() : std::string("{}"),
                         w.label,
                         origin_of(webkit_web_view_get_uri(w.view) ? webkit_web_view_get_uri(w.view) : ""),
                         Responder(message["cmd"].get<std::string>(), deliver),
                         message.value("bytes", false) == true};
  const std::string own_origin = options_.scheme + "://localhost";
  if (request.name == ready_command && request.origin == own_origin) {
    w.page_ready = true;
    while (!w.pending_events.empty()) {
      auto [event, payload] = std::move(w.pending_events.front());
      w.pending_events.pop_front();
      deliver_event(w, event, payload);
    }
    (void)request.responder.resolve(nullptr);
    return;
  }
  if (request.name == open_url_command && url_opener_ && request.origin == own_origin) {
    const auto args = nlohmann::ordered_json::parse(request.args, nullptr, false);
    const auto& url = args.is_object() && args.contains("url") ? args["url"] : nlohmann::ordered_json();
    auto opened = url.is_string() ? url_opener_->open(url.get<std::string>())
                                  : fail(ErrorKind::invalid_argument, "url");
    if (opened) (void)request.responder.resolve(nullptr);
    else (void)request.responder.reject(opened.error().text());
    return;
  }
  const bool handled = command_handler_ && command_handler_(request);
  if (!handled && !request.responder.answered()) (void)request.responder.reject(command_not_found_text(request.name));
}

// ---------------------------------------------------------------- events

void GtkShell::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) noexcept {
  // A new document has to say it is ready again before it gets events.
  if (event == WEBKIT_LOAD_STARTED) static_cast<WindowEntry*>(data)->page_ready = false;
}

void GtkShell::deliver_event(WindowEntry& w, const std::string& event, const std::string& payload) {
  // Name and payload go in as arguments of the function, never spliced into its source.
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert_value(&args, "name", g_variant_new_string(event.c_str()));
  g_variant_dict_insert_value(&args, "payload", g_variant_new_string(payload.c_str()));
  static constexpr std::string_view body = "window.__CV_EVENT__(name, payload);";
  webkit_web_view_call_async_javascript_function(w.view, body.data(), static_cast<gssize>(body.size()),
                                                 g_variant_dict_end(&args), nullptr, nullptr, nullptr, nullptr,
                                                 nullptr);
}

void GtkShell::queue_event(WindowEntry& w, std::string event, std::string payload) {
  if (w.page_ready) deliver_event(w, event, payload);
  else w.pending_events.emplace_back(std::move(event), std::move(payload));
}

Result<> GtkShell::emit(std::string_view event, std::string_view payload_json) {
  if (!nlohmann::ordered_json::accept(payload_json)) {
    return fail(ErrorKind::invalid_json, std::string(payload_json.substr(0, 80)));
  }
  return ui_->call([&]() -> Result<> {
    for (auto& [label, w] : windows_) {
      if (!w->destroyed) queue_event(*w, std::string(event), std::string(payload_json));
    }
    return {};
  });
}

Result<> GtkShell::emit_to(std::string_view label, std::string_view event, std::string_view payload_json) {
  if (!nlohmann::ordered_json::accept(payload_json)) {
    return fail(ErrorKind::invalid_json, std::string(payload_json.substr(0, 80)));
  }
  return ui_->call([&]() -> Result<> {
    WindowEntry* w = find_window(label);
    if (w == nullptr) return fail(ErrorKind::window_missing, std::string(label));
    queue_event(*w, std::string(event), std::string(payload_json));
    return {};
  });
}

// ---------------------------------------------------------------- life cycle

int GtkShell::run(SetupStep setup, ExitHandler on_exit) {
  ui_->ui_thread = std::this_thread::get_id();
  std::optional<std::string> setup_failure;
  struct Start {
    GtkShell* self;
    SetupStep* setup;
    std::optional<std::string>* failure;
  } start{this, &setup, &setup_failure};
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) noexcept -> gboolean {
        auto* s = static_cast<Start*>(data);
        if (*s->setup) {
          if (auto ok = (*s->setup)(*s->self); !ok) {
            *s->failure = ok.error();
            gtk_main_quit();
            return G_SOURCE_REMOVE;
          }
        }
        if (s->self->exit_requested_) gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      &start, nullptr);
  loop_running_ = true;
  gtk_main();
  loop_running_ = false;
  ui_->stopped = true;
  if (setup_failure) throw std::runtime_error("Failed to setup app: " + *setup_failure);
  if (on_exit) on_exit(*this);
  if (restart_) {
    // Let the new process become the instance, then replace this one with it.
    if (instance_watch_ != 0) g_source_remove(instance_watch_);
    instance_watch_ = 0;
    instance_.reset();
    std::vector<char*> argv;
    for (auto& a : options_.args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv("/proc/self/exe", argv.data());
    cv::log::error("cv_shell::gtk", "restart failed", {{"error", std::strerror(errno)}});
  }
  return exit_code_;
}

void GtkShell::exit(int code) {
  if (exit_requested_.exchange(true)) return;
  exit_code_ = code;
  // Quitting from the loop itself also covers a call made before run() has started it.
  (void)ui_->post([this] {
    if (loop_running_) gtk_main_quit();
  });
}

void GtkShell::show_error_dialog(std::string_view caption, std::string_view text) {
  auto show = [caption = std::string(caption), text = std::string(text)] {
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                               text.c_str());
    gtk_window_set_title(as<GtkWindow>(dialog), caption.c_str());
    gtk_dialog_run(as<GtkDialog>(dialog));
    gtk_widget_destroy(dialog);
  };
  // The UI thread shows it itself, also after the loop has ended (the dialog runs its own).
  if (on_ui_thread()) show();
  else if (loop_running_) (void)run_on_ui_thread_and_wait(show);
}

void GtkShell::restart() {
  restart_ = true;
  exit(0);
}

// ---------------------------------------------------------------- tray

Result<std::string> GtkShell::write_tray_icon(TrayEntry& tray, const RgbaImage& image) {
  if (image.width == 0 || image.height == 0 ||
      image.pixels.size() != std::size_t{image.width} * image.height * 4) {
    return fail(ErrorKind::invalid_argument, "tray image size");
  }
  // AppIndicator takes icons as files, so the pixels become a PNG in our private folder; a new
  // name each time because tray hosts cache icons by name.
  auto dir = private_runtime_dir(options_.app_identifier, process_env());
  if (!dir) return cv::unexpected(dir.error());
  const std::string name = "tray-" + tray.id + "-" + std::to_string(++tray.icon_serial);
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(image.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                               static_cast<int>(image.width), static_cast<int>(image.height),
                                               static_cast<int>(image.width * 4), nullptr, nullptr);
  GError* error = nullptr;
  const std::string file = (*dir / (name + ".png")).string();
  const gboolean saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    std::string text = error ? error->message : "cannot save tray icon";
    if (error) g_error_free(error);
    return fail(ErrorKind::io, text);
  }
  return file;
}

void GtkShell::on_tray_activate(GtkMenuItem* item, gpointer data) noexcept {
  auto* ref = static_cast<TrayItemRef*>(data);
  TrayEntry& tray = *ref->tray;
  if (tray.setting_check) return;
  if (auto it = tray.checks.find(ref->item_id); it != tray.checks.end()) {
    // GTK flipped the mark already; the app decides what it shows.
    tray.setting_check = true;
    gtk_check_menu_item_set_active(as<GtkCheckMenuItem>(item), tray.checked[ref->item_id]);
    tray.setting_check = false;
  }
  if (tray.on_click) tray.on_click(ref->item_id);
}

Result<GtkWidget*> GtkShell::build_menu(TrayEntry& tray, const TrayMenu& menu) {
  GtkWidget* shell_menu = gtk_menu_new();
  tray.checks.clear();
  tray.checked.clear();
  for (const auto& item : menu.items) {
    GtkWidget* widget = nullptr;
    std::string id;
    if (const auto* text = std::get_if<TrayTextItem>(&item)) {
      widget = gtk_menu_item_new_with_label(text->text.c_str());
      gtk_widget_set_sensitive(widget, text->enabled);
      id = text->id;
    } else if (const auto* check = std::get_if<TrayCheckItem>(&item)) {
      widget = gtk_check_menu_item_new_with_label(check->text.c_str());
      gtk_check_menu_item_set_active(as<GtkCheckMenuItem>(widget), check->checked);
      gtk_widget_set_sensitive(widget, check->enabled);
      tray.checks[check->id] = as<GtkCheckMenuItem>(widget);
      tray.checked[check->id] = check->checked;
      id = check->id;
    } else {
      widget = gtk_separator_menu_item_new();
    }
    if (!id.empty()) {
      connect(widget, "activate", callback(&GtkShell::on_tray_activate), new TrayItemRef{&tray, id},
              &delete_closure_data<TrayItemRef>);
    }
    gtk_menu_shell_append(as<GtkMenuShell>(shell_menu), widget);
  }
  gtk_widget_show_all(shell_menu);
  // Our own reference: the indicator drops its one when the menu is replaced or it goes away.
  g_object_ref_sink(shell_menu);
  return shell_menu;
}

Result<> GtkShell::create_tray(TrayIconSpec spec) {
  return ui_->call([&]() -> Result<> {
    if (trays_.contains(spec.id)) return fail(ErrorKind::tray_exists, spec.id);
    auto tray = std::make_unique<TrayEntry>();
    tray->id = spec.id;
    tray->on_click = std::move(spec.on_click);
    tray->indicator = app_indicator_new(spec.id.c_str(), "application-x-executable",
                                        APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (spec.image) {
      auto name = write_tray_icon(*tray, *spec.image);
      if (!name) {
        g_object_unref(tray->indicator);
        return cv::unexpected(name.error());
      }
      app_indicator_set_icon_full(tray->indicator, name->c_str(), spec.tooltip.c_str());
    }
    app_indicator_set_title(tray->indicator, spec.tooltip.c_str());
    auto menu = build_menu(*tray, spec.menu);
    tray->menu = *menu;
    app_indicator_set_menu(tray->indicator, as<GtkMenu>(tray->menu));
    app_indicator_set_status(tray->indicator, APP_INDICATOR_STATUS_ACTIVE);
    trays_[spec.id] = std::move(tray);
    return {};
  });
}

bool GtkShell::has_tray(std::string_view id) {
  return ui_->call([&]() -> Result<bool> { return trays_.contains(id); }).value_or(false);
}

Result<> GtkShell::set_tray_menu(std::string_view id, TrayMenu menu) {
  return ui_->call([&]() -> Result<> {
    auto it = trays_.find(id);
    if (it == trays_.end()) return fail(ErrorKind::tray_missing, std::string(id));
    TrayEntry& tray = *it->second;
    GtkWidget* old = tray.menu;
    auto built = build_menu(tray, menu);
    tray.menu = *built;
    app_indicator_set_menu(tray.indicator, as<GtkMenu>(tray.menu));
    drop_menu(old);
    return {};
  });
}

Result<> GtkShell::set_tray_tooltip(std::string_view id, std::string_view tooltip) {
  return ui_->call([&]() -> Result<> {
    auto it = trays_.find(id);
    if (it == trays_.end()) return fail(ErrorKind::tray_missing, std::string(id));
    app_indicator_set_title(it->second->indicator, std::string(tooltip).c_str());
    return {};
  });
}

Result<> GtkShell::set_tray_item_checked(std::string_view id, std::string_view item_id, bool checked) {
  return ui_->call([&]() -> Result<> {
    auto it = trays_.find(id);
    if (it == trays_.end()) return fail(ErrorKind::tray_missing, std::string(id));
    TrayEntry& tray = *it->second;
    auto check = tray.checks.find(item_id);
    if (check == tray.checks.end()) return fail(ErrorKind::invalid_argument, "no check item " + std::string(item_id));
    tray.checked[std::string(item_id)] = checked;
    tray.setting_check = true;
    gtk_check_menu_item_set_active(check->second, checked);
    tray.setting_check = false;
    return {};
  });
}

Result<> GtkShell::remove_tray(std::string_view id) {
  return ui_->call([&]() -> Result<> {
    auto it = trays_.find(id);
    if (it == trays_.end()) return fail(ErrorKind::tray_missing, std::string(id));
    app_indicator_set_status(it->second->indicator, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(it->second->indicator);
    drop_menu(it->second->menu);
    trays_.erase(it);
    return {};
  });
}

// ---------------------------------------------------------------- shortcuts

Result<GlobalShortcuts*> GtkShell::add_global_shortcuts() {
  return ui_->call([&]() -> Result<GlobalShortcuts*> {
    if (shortcuts_) return shortcuts_.get();
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
      return fail(ErrorKind::service_unavailable, "global shortcuts (they need an X11 display)");
    }
    keybinder_init();
    shortcuts_ = std::make_unique<GtkShortcuts>(ui_);
    return shortcuts_.get();
  });
}

GlobalShortcuts* GtkShell::global_shortcuts() {
  return ui_->call([&]() -> Result<GlobalShortcuts*> { return shortcuts_.get(); }).value_or(nullptr);
}

}  // namespace

Result<Launch> build(ShellOptions options) {
  if (options.app_identifier.empty()) return fail(ErrorKind::invalid_argument, "empty application identifier");
  std::optional<SingleInstance> instance;
  if (options.single_instance) {
    // Before any display work: a later launch hands over and ends without touching X.
    auto dir = private_runtime_dir(options.app_identifier, process_env());
    if (!dir) return cv::unexpected(dir.error());
    std::error_code ec;
    Handover mine{options.args, std::filesystem::current_path(ec)};
    auto acquired = SingleInstance::acquire(*dir, mine);
    if (!acquired) return cv::unexpected(acquired.error());
    if (std::holds_alternative<HandedOver>(*acquired)) return Launch{HandedOver{}};
    instance.emplace(std::move(std::get<SingleInstance>(*acquired)));
  }
  if (::gettid() != ::getpid()) {
    // Not fatal while this thread outlives the shell's use of WebKit, but a UI thread that ends
    // before the process does can deadlock in WebKit's teardown of its run loop.
    cv::log::warn("cv_shell::gtk", "shell built off the main thread; that thread must not end before the process");
  }
  // The tray, the shortcuts and the tests rely on X11, also inside a Wayland session.
  ::setenv("GDK_BACKEND", "x11", 1);
  if (!gtk_init_check(nullptr, nullptr)) return fail(ErrorKind::platform, "cannot open the X11 display");
  return Launch{std::unique_ptr<Shell>(std::make_unique<GtkShell>(std::move(options), std::move(instance)))};
}

}  // namespace cv::shell::gtk
