// The shell in memory, for tests of the app: windows are state, emits and invokes are
// recorded, a queue stands for the UI thread (the test pumps it on the thread that made the
// shell), tray menus can be clicked, shortcuts pressed, and every service records its calls
// and can be told to fail.
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cv/shell/folders.hpp"
#include "cv/shell/shell.hpp"

namespace cv::shell::headless {

struct WindowState {
  WindowConfig config;
  bool visible = false;
  bool focused = false;
  bool minimized = false;
};

struct RecordedEmit {
  std::optional<std::string> label;  // none: to every window
  std::string event;
  std::string payload;
  friend bool operator==(const RecordedEmit&, const RecordedEmit&) = default;
};

// One invoke a test made as a page would; the answer arrives when the UI queue is pumped.
class PendingInvoke {
 public:
  std::optional<Answer> answer() const;

 private:
  friend class HeadlessShell;
  struct State {
    mutable std::mutex mutex;
    std::optional<Answer> answer;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Base of the recording services: fail_with() makes every later call fail with that error.
class FailureSwitch {
 public:
  void fail_with(std::optional<Error> error);

 protected:
  Result<> check() const;
  mutable std::mutex mutex_;

 private:
  std::optional<Error> failure_;
};

class RecordingUrlOpener final : public UrlOpener, public FailureSwitch {
 public:
  Result<> open(std::string_view url) override;
  std::vector<std::string> opened() const;  // URLs that would have gone to the desktop

 private:
  std::vector<std::string> opened_;
};

class RecordingFolderPicker final : public FolderPicker, public FailureSwitch {
 public:
  Result<std::optional<std::filesystem::path>> pick_folder() override;
  void answer_with(std::optional<std::filesystem::path> folder);
  int calls() const;

 private:
  std::optional<std::filesystem::path> answer_;
  int calls_ = 0;
};

class RecordingAutostart final : public Autostart, public FailureSwitch {
 public:
  explicit RecordingAutostart(std::vector<std::string> extra_args) : extra_args_(std::move(extra_args)) {}
  Result<bool> is_enabled() override;
  Result<> enable() override;
  Result<> disable() override;
  const std::vector<std::string>& extra_args() const { return extra_args_; }

 private:
  std::vector<std::string> extra_args_;
  bool enabled_ = false;
};

class RecordingShortcuts final : public GlobalShortcuts, public FailureSwitch {
 public:
  Result<> register_shortcut(std::string_view accelerator, ShortcutHandler handler) override;
  Result<> unregister(std::string_view accelerator) override;
  Result<> unregister_all() override;
  // Makes registering this one accelerator fail, as if another program held it.
  void refuse(std::string accelerator);
  std::vector<std::string> registered() const;
  // Calls the handler as the desktop would; false when nothing is registered for it.
  bool press(std::string_view accelerator, ShortcutState state);

 private:
  std::map<std::string, ShortcutHandler, std::less<>> handlers_;
  std::vector<std::string> refused_;
};

class HeadlessShell final : public Shell {
 public:
  // env resolves the data folders (point XDG_DATA_HOME at a test folder).
  explicit HeadlessShell(ShellOptions options, EnvLookup env = process_env());
  ~HeadlessShell() override;

  // ---- Shell
  Result<> create_window(const WindowConfig& config) override;
  bool has_window(std::string_view label) override;
  Result<> window_action(std::string_view label, WindowAction action) override;
  Result<bool> window_question(std::string_view label, WindowQuestion question) override;
  void set_window_event_handler(WindowEventHandler handler) override;
  Result<> emit(std::string_view event, std::string_view payload_json) override;
  Result<> emit_to(std::string_view label, std::string_view event,
                   std::string_view payload_json) override;
  void set_command_handler(CommandHandler handler) override;
  void show_error_dialog(std::string_view caption, std::string_view text) override;
  bool on_ui_thread() const override;
  Result<> run_on_ui_thread(std::function<void()> job) override;
  Result<> run_on_ui_thread_and_wait(std::function<void()> job) override;
  int run(SetupStep setup, ExitHandler on_exit) override;
  void exit(int code) override;
  void restart() override;
  Result<std::filesystem::path> data_dir() override;
  Result<std::filesystem::path> log_dir() override;
  Result<> create_tray(TrayIconSpec spec) override;
  bool has_tray(std::string_view id) override;
  Result<> set_tray_menu(std::string_view id, TrayMenu menu) override;
  Result<> set_tray_tooltip(std::string_view id, std::string_view tooltip) override;
  Result<> set_tray_item_checked(std::string_view id, std::string_view item_id,
                                 bool checked) override;
  Result<> remove_tray(std::string_view id) override;
  UrlOpener* url_opener() override;
  FolderPicker* folder_picker() override;
  Autostart* autostart() override;
  Result<GlobalShortcuts*> add_global_shortcuts() override;
  GlobalShortcuts* global_shortcuts() override;

  // ---- what a test drives and inspects (call these on the thread that made the shell)
  // Runs queued UI jobs until the queue is empty; returns how many ran.
  std::size_t pump();
  std::optional<WindowState> window_state(std::string_view label);
  std::vector<RecordedEmit> emitted();
  void clear_emitted();
  // A page of window `label` calls invoke(name, args), `args` as the JSON text the page
  // posted; delivered on the next pump.
  PendingInvoke invoke(std::string_view label, std::string_view name,
                       std::string args = "{}",
                       std::string origin = "");
  // The user asks to close the window: the handler runs; true when the window stayed.
  bool request_close(std::string_view label);
  // The user moves the keyboard focus into or out of the window; the handler runs.
  void user_focus(std::string_view label, bool focused);
  void user_minimize(std::string_view label);
  // The current tray icon (its click handler left out).
  std::optional<TrayIconSpec> tray(std::string_view id);
  // The user clicks a menu item; the handler runs. False when the tray or item does not exist.
  bool click_tray(std::string_view id, std::string_view item_id);
  // A later launch hands over its arguments; the handler runs. False without single instance.
  bool second_launch(const std::vector<std::string>& args, const std::filesystem::path& cwd);
  void fail_adding_global_shortcuts(std::optional<Error> error);
  // The window operations the app asked for, as "show main", "set_focus clip-popup", ...
  // since the last call.
  std::vector<std::string> take_window_calls();
  // Makes one operation on one window fail with `error` (none: succeed again).
  void fail_window_action(std::string_view label, WindowAction action, std::optional<Error> error);
  // Makes every question about the window (visible, focused, minimised) fail.
  void fail_window_questions(std::string_view label, bool fail);
  std::optional<int> exit_code();
  // Every error box shown, as caption and text; they close at once.
  std::vector<std::pair<std::string, std::string>> error_dialogs();
  bool restart_requested();
  RecordingUrlOpener* recording_url_opener() { return url_opener_.get(); }
  RecordingFolderPicker* recording_folder_picker() { return folder_picker_.get(); }
  RecordingAutostart* recording_autostart() { return autostart_.get(); }
  RecordingShortcuts* recording_shortcuts() { return shortcuts_.get(); }

 private:
  struct Queue;
  WindowState* find_window(std::string_view label);  // mutex_ held
  void fire_window_event(std::string_view label, WindowEvent& event);

  ShellOptions options_;
  EnvLookup env_;
  std::thread::id ui_thread_;
  std::vector<std::pair<std::string, std::string>> error_dialogs_;
  std::vector<std::string> window_calls_;
  std::map<std::string, Error, std::less<>> window_failures_;
  std::set<std::string, std::less<>> question_failures_;
  static std::string_view action_name(WindowAction action);
  std::shared_ptr<Queue> queue_;

  std::mutex mutex_;
  std::map<std::string, WindowState, std::less<>> windows_;
  std::vector<RecordedEmit> emitted_;
  std::map<std::string, TrayIconSpec, std::less<>> trays_;
  std::optional<int> exit_code_;
  bool restart_ = false;
  std::optional<Error> shortcuts_failure_;

  WindowEventHandler window_handler_;
  CommandHandler command_handler_;
  std::unique_ptr<RecordingUrlOpener> url_opener_;
  std::unique_ptr<RecordingFolderPicker> folder_picker_;
  std::unique_ptr<RecordingAutostart> autostart_;
  std::unique_ptr<RecordingShortcuts> shortcuts_;
};

}  // namespace cv::shell::headless
