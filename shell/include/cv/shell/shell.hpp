// The webview application shell the app is written against. Backends: gtk (the desktop) and
// headless (in memory, for tests).
#pragma once

#include "cv/expected.hpp"
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cv/shell/assets.hpp"
#include "cv/shell/command.hpp"
#include "cv/shell/error.hpp"
#include "cv/shell/services.hpp"
#include "cv/shell/tray.hpp"
#include "cv/shell/window.hpp"

namespace cv::shell {

// What the app assembles. Services left empty are not part of the shell, and asking for them
// answers nullptr.
struct ShellOptions {
  std::string app_identifier;  // reverse-domain; names the data and log folders
  std::string app_name;        // shown in the start-at-log-in entry and to automation
  std::string scheme = "app";  // pages are served from scheme://localhost/
  std::shared_ptr<const AssetProvider> assets;
  std::vector<std::string> args;  // this process's arguments, program name first
  std::optional<SingleInstanceOptions> single_instance;
  std::optional<UrlOpenerOptions> url_opener;
  bool folder_picker = false;
  std::optional<AutostartOptions> autostart;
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

class Shell {
 public:
  Shell() = default;
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;
  virtual ~Shell() = default;

  // ---- windows (any thread; the backend carries the call to the UI thread and waits)
  virtual Result<> create_window(const WindowConfig& config) = 0;
  virtual bool has_window(std::string_view label) = 0;
  std::optional<Window> window(std::string_view label);
  virtual Result<> window_action(std::string_view label, WindowAction action) = 0;
  virtual Result<bool> window_question(std::string_view label, WindowQuestion question) = 0;
  virtual void set_window_event_handler(WindowEventHandler handler) = 0;

  // ---- events to pages (any thread). The payload is JSON text; pages never emit.
  virtual Result<> emit(std::string_view event, std::string_view payload_json) = 0;
  virtual Result<> emit_to(std::string_view label, std::string_view event,
                           std::string_view payload_json) = 0;

  // ---- commands from pages
  virtual void set_command_handler(CommandHandler handler) = 0;

  // ---- the UI thread
  virtual bool on_ui_thread() const = 0;
  // Queues the job and returns at once; stopped once the event loop has ended.
  virtual Result<> run_on_ui_thread(std::function<void()> job) = 0;
  // Runs the job on the UI thread and returns when it is done (at once when already there).
  virtual Result<> run_on_ui_thread_and_wait(std::function<void()> job) = 0;

  // ---- life cycle
  // Runs the event loop: setup first, then everything else, until exit(); returns its code.
  virtual int run(SetupStep setup, ExitHandler on_exit) = 0;
  virtual void exit(int code) = 0;
  // Ends the event loop like exit(0) and then starts this program again with the same arguments.
  virtual void restart() = 0;

  // ---- the fatal error box
  // Shows a modal error box with one OK button and returns when the user has closed it. Any
  // thread: a worker's call waits for the UI thread to show it. Does nothing when no UI thread
  // can show it any more.
  virtual void show_error_dialog(std::string_view caption, std::string_view text) = 0;

  // ---- per-user folders named from the application identifier
  virtual Result<std::filesystem::path> data_dir() = 0;
  virtual Result<std::filesystem::path> log_dir() = 0;

  // ---- tray icons by id (any thread)
  virtual Result<> create_tray(TrayIconSpec spec) = 0;
  virtual bool has_tray(std::string_view id) = 0;
  // Replaces the whole menu.
  virtual Result<> set_tray_menu(std::string_view id, TrayMenu menu) = 0;
  virtual Result<> set_tray_tooltip(std::string_view id, std::string_view tooltip) = 0;
  virtual Result<> set_tray_item_checked(std::string_view id, std::string_view item_id,
                                         bool checked) = 0;
  virtual Result<> remove_tray(std::string_view id) = 0;

  // ---- services (nullptr when not assembled)
  virtual UrlOpener* url_opener() = 0;
  virtual FolderPicker* folder_picker() = 0;
  virtual Autostart* autostart() = 0;
  // Global shortcuts are added while running; adding twice answers the same service.
  virtual Result<GlobalShortcuts*> add_global_shortcuts() = 0;
  virtual GlobalShortcuts* global_shortcuts() = 0;
};

}  // namespace cv::shell
