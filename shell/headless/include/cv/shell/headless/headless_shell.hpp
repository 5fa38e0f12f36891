// The shell in memory, for tests of the app: windows are state, emits and invokes are
// recorded, a queue stands for the UI thread (the test pumps it on the thread that made the
// shell), tray menus can be clicked, shortcuts pressed, and every service records its calls
// and can be told to fail.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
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
// The failure is an entry of the shell's fault table under the service's name ("url_opener",
// "folder_picker", "autostart", "global_shortcuts"), like every other failure on demand.
class FailureSwitch {
 public:
  FailureSwitch(std::shared_ptr<FaultTable> faults, std::string service)
      : faults_(std::move(faults)), service_(std::move(service)) {}
  void fail_with(std::optional<Error> error);

 protected:
  Result<> check() const;
  mutable std::mutex mutex_;

 private:
  std::shared_ptr<FaultTable> faults_;
  std::string service_;
};

class RecordingUrlOpener final : public UrlOpener, public FailureSwitch {
 public:
  explicit RecordingUrlOpener(std::shared_ptr<FaultTable> faults) : FailureSwitch(std::move(faults), "url_opener") {}
  Result<> open(std::string_view url) override;
  std::vector<std::string> opened() const;  // URLs that would have gone to the desktop

 private:
  std::vector<std::string> opened_;
};

class RecordingFolderPicker final : public FolderPicker, public FailureSwitch {
 public:
  explicit RecordingFolderPicker(std::shared_ptr<FaultTable> faults)
      : FailureSwitch(std::move(faults), "folder_picker") {}
  Result<std::optional<std::filesystem::path>> pick_folder() override;
  void answer_with(std::optional<std::filesystem::path> folder);
  int calls() const;

 private:
  std::optional<std::filesystem::path> answer_;
  int calls_ = 0;
};

class RecordingAutostart final : public Autostart, public FailureSwitch {
 public:
  RecordingAutostart(std::shared_ptr<FaultTable> faults, std::vector<std::string> extra_args)
      : FailureSwitch(std::move(faults), "autostart"), extra_args_(std::move(extra_args)) {}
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
  explicit RecordingShortcuts(std::shared_ptr<FaultTable> faults)
      : FailureSwitch(std::move(faults), "global_shortcuts") {}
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

// Its fault hook is its own fault table, which the fail_* controls fill; it also records the
// window operations asked for (take_window_calls), failed ones included.
class HeadlessShell final : public Shell {
 public:
  // env resolves the data folders (point XDG_DATA_HOME at a test folder).
  explicit HeadlessShell(ShellOptions options, EnvLookup env = process_env());
  ~HeadlessShell() override;

  // ---- what a test drives and inspects (call these on the thread that made the shell)
  // Runs queued UI jobs until the queue is empty; returns how many ran.
  std::size_t pump();
  std::optional<WindowState> window_state(std::string_view label);
  std::vector<RecordedEmit> emitted();
  void clear_emitted();
  // A page of window `label` calls invoke(name, args), `args` as the JSON text the page
  // posted; delivered on the next pump.
  PendingInvoke invoke(std::string_view label, std::string_view name, std::string args = "{}", std::string origin = "");
  // A page of window `label` posts this text as its message, well-formed or not.
  PendingInvoke post_page_message(std::string_view label, std::string text, std::string origin = "");
  // The labels whose pages said they listen, in order.
  std::vector<std::string> ready_pages();
  // The user asks to close the window: the handler runs; true when the window stayed.
  bool request_close(std::string_view label);
  // The user moves the keyboard focus into or out of the window; the handler runs.
  void user_focus(std::string_view label, bool focused);
  void user_minimize(std::string_view label);
  // The current tray icon (its click handler left out).
  std::optional<TrayIconSpec> tray(std::string_view id);
  // The user clicks a menu item, in a submenu or not; the handler runs. False when the tray or
  // item does not exist, or the item cannot be clicked (disabled, a separator or a submenu).
  bool click_tray(std::string_view id, std::string_view item_id);
  // The tray calls that reached the backend since the last call, in order, as
  // "create_tray ai-usage", "set_tray_image ai-usage", "set_tray_item_text ai-usage ai-h0", ...
  std::vector<std::string> take_tray_calls();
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

 protected:
  void do_page_ready(std::string_view label) override;
  Result<> do_create_window(const WindowConfig& config) override;
  bool do_has_window(std::string_view label) override;
  Result<> do_window_action(std::string_view label, WindowAction action) override;
  Result<bool> do_window_question(std::string_view label, WindowQuestion question) override;
  Result<> do_emit(std::string_view event, std::string_view payload_json) override;
  Result<> do_emit_to(std::string_view label, std::string_view event, std::string_view payload_json) override;
  cv::expected<int, RunFailure> do_run(SetupStep& setup) override;
  void do_exit(int code) override;
  void do_restart() override;
  void do_show_error_dialog(std::string_view caption, std::string_view text) override;
  Result<std::filesystem::path> do_data_dir() override;
  Result<std::filesystem::path> do_log_dir() override;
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
  WindowState* find_window(std::string_view label);  // mutex_ held
  void fire_window_event(std::string_view label, WindowEvent& event);
  std::optional<Error> consult(const FaultPoint& point);
  template <class Change>
  Result<> change_tray(std::string call, std::string_view id, Change change);

  ShellOptions options_;
  EnvLookup env_;
  std::shared_ptr<FaultTable> faults_ = std::make_shared<FaultTable>();

  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> error_dialogs_;
  std::vector<std::string> window_calls_;
  std::vector<std::string> ready_pages_;
  std::map<std::string, WindowState, std::less<>> windows_;
  std::vector<RecordedEmit> emitted_;
  std::map<std::string, TrayIconSpec, std::less<>> trays_;
  std::vector<std::string> tray_calls_;
  std::optional<int> exit_code_;
  bool restart_ = false;

  std::unique_ptr<RecordingUrlOpener> url_opener_;
  std::unique_ptr<RecordingFolderPicker> folder_picker_;
  std::unique_ptr<RecordingAutostart> autostart_;
  std::unique_ptr<RecordingShortcuts> shortcuts_;
};

}  // namespace cv::shell::headless
