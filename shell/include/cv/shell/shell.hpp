// The webview application shell the app is written against. Backends: gtk (the desktop) and
// headless (in memory, for tests).
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cv/expected.hpp"
#include "cv/shell/assets.hpp"
#include "cv/shell/command.hpp"
#include "cv/shell/error.hpp"
#include "cv/shell/faults.hpp"
#include "cv/shell/permissions.hpp"
#include "cv/shell/services.hpp"
#include "cv/shell/tray.hpp"
#include "cv/shell/ui_queue.hpp"
#include "cv/shell/window.hpp"

namespace cv::shell {

// What the app assembles. Services left empty are not part of the shell, and asking for them
// answers nullptr.
struct ShellOptions {
  std::string app_identifier;  // reverse-domain; names the data and log folders
  std::string app_name;        // shown in the start-at-log-in entry and to automation
  std::string scheme = "app";  // names the origin pages are served from: Shell::own_origin()
  std::shared_ptr<const AssetProvider> assets;
  // The built-in commands the pages may call; without one they may call none.
  std::shared_ptr<const CommandAuthority> authority;
  std::vector<std::string> args;  // this process's arguments, program name first
  std::optional<SingleInstanceOptions> single_instance;
  std::optional<UrlOpenerOptions> url_opener;
  bool folder_picker = false;
  std::optional<AutostartOptions> autostart;
  // The umask of the programs the shell starts (the URL opener's handler, a restart): the
  // user's own, which the program reads before it narrows its own.
  unsigned child_umask = 022;
};

class Shell;

// The later launch gave its arguments to the running instance and should now end.
struct HandedOver {};

using Launch = std::variant<std::unique_ptr<Shell>, HandedOver>;

// Runs once on the UI thread when the event loop is ready. An error text ends the program:
// run() throws std::runtime_error("Failed to setup app: " + text).
using SetupStep = std::function<cv::expected<void, std::string>(Shell&)>;
// Runs once on the UI thread after the event loop has ended.
using ExitHandler = std::function<void(Shell&)>;

// What run() throws when the machine lacks what the backend needs to show a window (the web
// views cannot be loaded): nothing went wrong inside the program, so it says so to the user
// rather than reporting a crash. what() is the reason, e.g. "cannot load the web view module
// (...)".
class CannotStart : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Why a backend's loop could not run: the setup step's error text, or what the machine lacks.
struct RunFailure {
  std::string text;
  bool cannot_start = false;  // thrown as CannotStart rather than as a setup failure
};

// The public operations check their contract here, once for every backend (labels, ids,
// payloads, the UI job after the end, the setup failure text), then ask the fault hook, then
// call the backend's protected do_ method. A backend only does what its toolkit must.
class Shell {
 public:
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;
  virtual ~Shell();

  // ---- windows (any thread; the backend carries the call to the UI thread and waits)
  Result<> create_window(const WindowConfig& config);
  bool has_window(std::string_view label);
  std::optional<Window> window(std::string_view label);
  Result<> window_action(std::string_view label, WindowAction action);
  Result<bool> window_question(std::string_view label, WindowQuestion question);
  // Set before run(); the handler runs on the UI thread.
  void set_window_event_handler(WindowEventHandler handler);

  // ---- events to pages (any thread). The payload is JSON text; pages never emit. emit queues
  // the event for the UI thread and returns without waiting, in the order it was called.
  Result<> emit(std::string_view event, std::string_view payload_json);
  Result<> emit_to(std::string_view label, std::string_view event, std::string_view payload_json);

  // ---- commands from pages. Set before run(); the handler runs on the UI thread.
  void set_command_handler(CommandHandler handler);

  // ---- the UI thread
  bool on_ui_thread() const { return ui_->on_ui_thread(); }
  // Queues the job and returns at once; stopped once the event loop has ended.
  Result<> run_on_ui_thread(std::function<void()> job) { return ui_->post(std::move(job)); }
  // Runs the job on the UI thread and returns when it is done (at once when already there).
  Result<> run_on_ui_thread_and_wait(std::function<void()> job) { return ui_->run_and_wait(std::move(job)); }

  // ---- life cycle
  // Runs the event loop: setup first, then everything else, until exit(); returns its code.
  // A setup error ends the program: run() throws std::runtime_error("Failed to setup app: " +
  // text) and the exit handler does not run. What the machine lacks is thrown as CannotStart,
  // after the exit handler of a setup that was done.
  int run(SetupStep setup, ExitHandler on_exit);
  void exit(int code) { do_exit(code); }
  // Ends the event loop like exit(0) and then starts this program again with the same arguments.
  void restart() { do_restart(); }

  // ---- the fatal error box
  // Shows a modal error box with one OK button and returns when the user has closed it. Any
  // thread: a worker's call waits for the UI thread to show it. Does nothing when no UI thread
  // can show it any more.
  void show_error_dialog(std::string_view caption, std::string_view text) { do_show_error_dialog(caption, text); }

  // ---- per-user folders named from the application identifier
  Result<std::filesystem::path> data_dir() { return do_data_dir(); }
  Result<std::filesystem::path> log_dir() { return do_log_dir(); }

  // ---- tray icons by id (any thread). An id is letters, digits, '-', '_' and '.'.
  Result<> create_tray(TrayIconSpec spec);
  bool has_tray(std::string_view id);
  // Replaces the whole menu.
  Result<> set_tray_menu(std::string_view id, TrayMenu menu);
  // Replaces the picture; the image is checked as at creation.
  Result<> set_tray_image(std::string_view id, RgbaImage image);
  Result<> set_tray_title(std::string_view id, std::string_view title);
  Result<> set_tray_tooltip(std::string_view id, std::string_view tooltip);
  // For an item of the menu or of a submenu: its mark, or its text.
  Result<> set_tray_item_checked(std::string_view id, std::string_view item_id, bool checked);
  Result<> set_tray_item_text(std::string_view id, std::string_view item_id, std::string_view text);
  Result<> remove_tray(std::string_view id);

  // ---- services (nullptr when not assembled)
  UrlOpener* url_opener() { return do_url_opener(); }
  FolderPicker* folder_picker() { return do_folder_picker(); }
  Autostart* autostart() { return do_autostart(); }
  // Global shortcuts are added while running; adding twice answers the same service.
  Result<GlobalShortcuts*> add_global_shortcuts();
  GlobalShortcuts* global_shortcuts() { return do_global_shortcuts(); }

  // ---- failures on demand, for tests: consulted by every operation above that can fail.
  void set_fault_hook(FaultHook hook);

  // The origin our own pages are served from, "app://localhost" for the scheme "app".
  const std::string& own_origin() const { return own_origin_; }

 protected:
  // `scheme` is the options' scheme, which names the pages' origin.
  Shell(std::shared_ptr<const CommandAuthority> authority, std::string_view scheme);

  // The error the hook answers for this operation, if any.
  std::optional<Error> injected_fault(std::string_view operation, std::string_view subject) const;

  // What a page posted, as text: decoded once (a malformed message is answered with an error
  // and logged at DEBUG, never fatal), then the page script's own messages, then the built-in
  // commands the authority allows the page, then the app's handler. `origin` is the sending
  // page's origin; `deliver` takes the answer on any thread. Any thread: off the UI thread the
  // app's handler runs there, and what the shell itself answers goes to the UI thread first.
  void receive_page_message(std::string_view label, std::string origin, std::string_view text,
                            Responder::Deliver deliver);
  // Whether the page of window `label` listens to `event` (it said so with plugin:event|listen).
  // UI thread.
  bool page_listens(std::string_view label, std::string_view event) const;
  // A new document in window `label` listens to nothing yet. UI thread.
  void forget_listeners(std::string_view label);
  // The page of window `label` says it listens now: events kept for it may go.
  virtual void do_page_ready(std::string_view label) = 0;

  // Backend operations: called after the contract checks and the fault hook.
  virtual Result<> do_create_window(const WindowConfig& config) = 0;
  virtual bool do_has_window(std::string_view label) = 0;
  virtual Result<> do_window_action(std::string_view label, WindowAction action) = 0;
  virtual Result<bool> do_window_question(std::string_view label, WindowQuestion question) = 0;
  virtual Result<> do_emit(std::string_view event, std::string_view payload_json) = 0;
  virtual Result<> do_emit_to(std::string_view label, std::string_view event, std::string_view payload_json) = 0;
  // Runs the event loop with setup first; the exit code, or why it could not go on.
  virtual cv::expected<int, RunFailure> do_run(SetupStep& setup) = 0;
  // After the loop, the queue and the exit handler are done (a restart replaces the process).
  virtual void do_after_exit() {}
  virtual void do_exit(int code) = 0;
  virtual void do_restart() = 0;
  virtual void do_show_error_dialog(std::string_view caption, std::string_view text) = 0;
  virtual Result<std::filesystem::path> do_data_dir() = 0;
  virtual Result<std::filesystem::path> do_log_dir() = 0;
  virtual Result<> do_create_tray(TrayIconSpec spec) = 0;
  virtual bool do_has_tray(std::string_view id) = 0;
  virtual Result<> do_set_tray_menu(std::string_view id, TrayMenu menu) = 0;
  virtual Result<> do_set_tray_image(std::string_view id, RgbaImage image) = 0;
  virtual Result<> do_set_tray_title(std::string_view id, std::string_view title) = 0;
  virtual Result<> do_set_tray_tooltip(std::string_view id, std::string_view tooltip) = 0;
  virtual Result<> do_set_tray_item_checked(std::string_view id, std::string_view item_id, bool checked) = 0;
  virtual Result<> do_set_tray_item_text(std::string_view id, std::string_view item_id, std::string_view text) = 0;
  virtual Result<> do_remove_tray(std::string_view id) = 0;
  virtual UrlOpener* do_url_opener() = 0;
  virtual FolderPicker* do_folder_picker() = 0;
  virtual Autostart* do_autostart() = 0;
  virtual Result<GlobalShortcuts*> do_add_global_shortcuts() = 0;
  virtual GlobalShortcuts* do_global_shortcuts() = 0;

  // The UI queue of this shell; responders and services keep it (weakly or shared) so that a
  // late call finds "stopped" once the shell is gone.
  const std::shared_ptr<UiQueue>& ui() const { return ui_; }
  const WindowEventHandler& window_event_handler() const { return window_handler_; }

 private:
  void route_request(CommandRequest& request);

  std::shared_ptr<UiQueue> ui_ = std::make_shared<UiQueue>();
  mutable std::mutex fault_mutex_;
  FaultHook fault_hook_;
  WindowEventHandler window_handler_;
  CommandHandler command_handler_;
  std::shared_ptr<const CommandAuthority> authority_;
  std::string own_origin_;
  // Events each window's page listens to; touched on the UI thread only.
  std::map<std::string, std::set<std::string, std::less<>>, std::less<>> listeners_;

  // A built-in command the authority allowed: the few the pages use, the rest unavailable.
  void run_builtin(CommandRequest& request);
};

// Whether `id` may name a tray icon: non-empty, at most 64 of letters, digits, '-', '_', '.'.
// The id names the indicator on the session bus and the icon's file.
bool is_tray_id(std::string_view id);

}  // namespace cv::shell
