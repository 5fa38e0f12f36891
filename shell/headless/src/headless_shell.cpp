/*
 * Plays a desktop shell in memory, for tests: windows and trays are map entries, services are
 * recorders, and the test controls act as the user or the page. Page messages and focus events
 * caused by window actions travel as jobs on the UI queue, so nothing comes of them until pump()
 * or do_run() drains it. mutex_ guards the shell's records, and handlers for window events, tray
 * clicks and shortcuts are called with no lock held so that they can call back in. The shell and
 * its services share one fault table, which is asked before state changes, so an injected failure
 * leaves that state as it was.
 */
#include "cv/shell/headless/headless_shell.hpp"

#include <algorithm>
#include <type_traits>
#include <variant>

namespace cv::shell::headless {

namespace {

// Picks the operations that consult() writes to window_calls_. Questions such as "visible" pass
// through the same hook but are not logged.
bool is_window_action(std::string_view operation) {
  return operation == "show" || operation == "hide" || operation == "unminimize" || operation == "set_focus";
}

}  // namespace

// ---------------------------------------------------------------- recording services

void FailureSwitch::fail_with(std::optional<Error> error) { faults_->set(service_, "", std::move(error)); }

// Looks up the service's own name with an empty subject. The services call this with their mutex
// held; the table has a lock of its own, which is why fail_with() takes none here.
Result<> FailureSwitch::check() const {
  if (auto failure = faults_->find(FaultPoint{service_, ""})) return cv::unexpected(std::move(*failure));
  return {};
}

// The injected failure is tested first, then the URL itself, so opened() lists just the URLs that
// passed both.
Result<> RecordingUrlOpener::open(std::string_view url) {
  std::lock_guard lock(mutex_);
  if (auto ok = check(); !ok) return ok;
  if (!is_external_url(url)) return fail(ErrorKind::url_refused, std::string(url));
  opened_.emplace_back(url);
  return {};
}

std::vector<std::string> RecordingUrlOpener::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

Result<std::optional<std::filesystem::path>> RecordingFolderPicker::pick_folder() {
  std::lock_guard lock(mutex_);
  // Counted before the failure check, so a pick that fails still shows up in calls().
  ++calls_;
  if (auto ok = check(); !ok) return cv::unexpected(ok.error());
  // Copied, not consumed: the same answer serves later picks until answer_with() replaces it. An
  // empty optional is a successful result without a folder, distinct from an error.
  return answer_;
}

void RecordingFolderPicker::answer_with(std::optional<std::filesystem::path> folder) {
  std::lock_guard lock(mutex_);
  answer_ = std::move(folder);
}

int RecordingFolderPicker::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

Result<bool> RecordingAutostart::is_enabled() {
  std::lock_guard lock(mutex_);
  if (auto ok = check(); !ok) return cv::unexpected(ok.error());
  return enabled_;
}

Result<> RecordingAutostart::enable() {
  std::lock_guard lock(mutex_);
  if (auto ok = check(); !ok) return ok;
  enabled_ = true;
  return {};
}

Result<> RecordingAutostart::disable() {
  std::lock_guard lock(mutex_);
  if (auto ok = check(); !ok) return ok;
  enabled_ = false;
  return {};
}

Result<> RecordingShortcuts::register_shortcut(std::string_view accelerator, ShortcutHandler handler) {
  std::lock_guard lock(mutex_);
  if (auto ok = check(); !ok) return ok;
  // A refused accelerator and one already registered give the same error. Without the second test,
  // emplace would silently keep the old handler and report success.
  if (std::ranges::find(refused_, accelerator) != refused_.end() || handlers_.contains(accelerator)) {
    return fail(ErrorKind::shortcut_refused, std::string(accelerator));
  }
  handlers_.emplace(std::string(accelerator), std::move(handler));
  return {};
}

Result<> RecordingShortcuts::unregister(std::string_view accelerator) {
  std::lock_guard lock(mutex_);
  if (auto ok = check(); !ok) return ok;
  auto it = handlers_.find(accelerator);
  if (it == handlers_.end()) return fail(ErrorKind::shortcut_missing, std::string(accelerator));
  handlers_.erase(it);
  return {};
}

// Succeeds with nothing registered, unlike unregister() on an unknown accelerator. The list filled
// by refuse() is kept.
Result<> RecordingShortcuts::unregister_all() {
  std::lock_guard lock(mutex_);
  if (auto ok = check(); !ok) return ok;
  handlers_.clear();
  return {};
}

// Affects later registrations; an accelerator that already has a handler keeps it and can still be
// pressed.
void RecordingShortcuts::refuse(std::string accelerator) {
  std::lock_guard lock(mutex_);
  refused_.push_back(std::move(accelerator));
}

std::vector<std::string> RecordingShortcuts::registered() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [accel, handler] : handlers_) out.push_back(accel);
  return out;
}

// Plays the key press on the caller's thread; false means no handler is registered for the
// accelerator.
bool RecordingShortcuts::press(std::string_view accelerator, ShortcutState state) {
  ShortcutHandler handler;
  {
    std::lock_guard lock(mutex_);
    auto it = handlers_.find(accelerator);
    if (it == handlers_.end()) return false;
    // The copy lets the handler run after the lock is released, so it may register or unregister
    // shortcuts, even its own, while it runs.
    handler = it->second;
  }
  handler(state);
  return true;
}

// Stays empty until the UI queue has run both the message and, after the app answers, the job that
// stores the answer.
std::optional<Answer> PendingInvoke::answer() const {
  std::lock_guard lock(state_->mutex);
  return state_->answer;
}

// ---------------------------------------------------------------- the shell

HeadlessShell::HeadlessShell(ShellOptions options, EnvLookup env)
    : Shell(options.authority, options.scheme), options_(std::move(options)), env_(std::move(env)) {
  // Reads options_, because the parameter was moved from in the initializer list. A service that
  // was not asked for stays null.
  if (options_.url_opener) url_opener_ = std::make_unique<RecordingUrlOpener>(faults_);
  if (options_.folder_picker) folder_picker_ = std::make_unique<RecordingFolderPicker>(faults_);
  if (options_.autostart) autostart_ = std::make_unique<RecordingAutostart>(faults_, options_.autostart->extra_args);
  set_fault_hook([this](const FaultPoint& point) { return consult(point); });
}

HeadlessShell::~HeadlessShell() {
  // Jobs still queued name this shell; none may run once its members start to go.
  ui()->stop();
}

// Logs before looking up the fault, so a call made to fail is listed too: showing window main adds
// "show main" whether or not it succeeds. The lock covers just the log, as the table locks itself.
std::optional<Error> HeadlessShell::consult(const FaultPoint& point) {
  if (is_window_action(point.operation)) {
    std::lock_guard lock(mutex_);
    window_calls_.push_back(std::string(point.operation) + " " + std::string(point.subject));
  }
  return faults_->find(point);
}

// The caller must hold mutex_ and use the pointer only while holding it, since request_close() may
// erase the entry. Null means no such window.
WindowState* HeadlessShell::find_window(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : &it->second;
}

// Call without mutex_ held, as the handler may use the shell. The event goes by reference so that
// the handler's veto gets back to request_close().
void HeadlessShell::fire_window_event(std::string_view label, WindowEvent& event) {
  if (window_event_handler()) window_event_handler()(Window(*this, std::string(label)), event);
}

Result<> HeadlessShell::do_create_window(const WindowConfig& config) {
  std::lock_guard lock(mutex_);
  if (windows_.contains(config.label)) return fail(ErrorKind::window_exists, config.label);
  windows_.emplace(config.label, WindowState{config});
  return {};
}

bool HeadlessShell::do_has_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  return find_window(label) != nullptr;
}

// Changes the state at once under the lock, but only collects the focus events; they are queued
// after the lock is released.
Result<> HeadlessShell::do_window_action(std::string_view label, WindowAction action) {
  std::vector<std::pair<std::string, WindowEventKind>> focus_changes;
  {
    std::lock_guard lock(mutex_);
    WindowState* w = find_window(label);
    if (w == nullptr) return fail(ErrorKind::window_missing, std::string(label));
    switch (action) {
      case WindowAction::show: w->visible = true; break;
      case WindowAction::hide:
        w->visible = false;
        // Tested before the flag is cleared, so hiding an unfocused window sends nothing. No other
        // window gains the focus.
        if (w->focused) focus_changes.emplace_back(label, WindowEventKind::focus_lost);
        w->focused = false;
        break;
      case WindowAction::unminimize: w->minimized = false; break;
      case WindowAction::set_focus:
        // Like presenting a window on the desktop: shown, restored and focused.
        for (auto& [other_label, other] : windows_) {
          // With main focused, set_focus on settings queues focus_lost for main and then
          // focus_gained for settings. Repeating the call queues nothing.
          if (&other != w && other.focused) {
            other.focused = false;
            focus_changes.emplace_back(other_label, WindowEventKind::focus_lost);
          }
        }
        w->visible = true;
        w->minimized = false;
        if (!w->focused) focus_changes.emplace_back(label, WindowEventKind::focus_gained);
        w->focused = true;
        break;
    }
  }
  // As on the desktop, focus events come later, from the event loop.
  for (auto& [changed, kind] : focus_changes) {
    (void)run_on_ui_thread([this, changed, kind] {
      WindowEvent event{kind};
      // The window may have been closed between queuing and running; its event is then dropped.
      if (has_window(changed)) fire_window_event(changed, event);
    });
  }
  return {};
}

Result<bool> HeadlessShell::do_window_question(std::string_view label, WindowQuestion question) {
  std::lock_guard lock(mutex_);
  WindowState* w = find_window(label);
  if (w == nullptr) return fail(ErrorKind::window_missing, std::string(label));
  switch (question) {
    case WindowQuestion::visible: return w->visible;
    case WindowQuestion::focused: return w->focused;
    case WindowQuestion::minimized: return w->minimized;
  }
  return false;
}

// An empty label in the record marks an event sent to all windows; it is recorded even when none
// exist.
Result<> HeadlessShell::do_emit(std::string_view event, std::string_view payload_json) {
  std::lock_guard lock(mutex_);
  emitted_.push_back({std::nullopt, std::string(event), std::string(payload_json)});
  return {};
}

// Unlike do_emit(), needs the window to exist; otherwise nothing is recorded.
Result<> HeadlessShell::do_emit_to(std::string_view label, std::string_view event, std::string_view payload_json) {
  std::lock_guard lock(mutex_);
  if (find_window(label) == nullptr) return fail(ErrorKind::window_missing, std::string(label));
  emitted_.push_back({std::string(label), std::string(event), std::string(payload_json)});
  return {};
}

void HeadlessShell::do_page_ready(std::string_view label) {
  std::lock_guard lock(mutex_);
  ready_pages_.emplace_back(label);
}

std::vector<std::string> HeadlessShell::ready_pages() {
  std::lock_guard lock(mutex_);
  return ready_pages_;
}

std::size_t HeadlessShell::pump() { return ui()->drain(); }

// Setup runs before the loop, and its failure ends the run without draining the queue. If setup
// already asked to exit, the loop body is skipped and queued jobs are not run here.
cv::expected<int, RunFailure> HeadlessShell::do_run(SetupStep& setup) {
  if (setup) {
    if (auto ok = setup(*this); !ok) return cv::unexpected(RunFailure{std::move(ok.error())});
  }
  while (!exit_code()) {
    pump();
    ui()->wait([&] { return exit_code().has_value(); });
  }
  return *exit_code();
}

// The first code wins: do_exit(3) followed by do_restart() ends with 3, though restart_requested()
// is true.
void HeadlessShell::do_exit(int code) {
  {
    std::lock_guard lock(mutex_);
    if (!exit_code_) exit_code_ = code;
  }
  // Must follow the store: the wait in do_run() tests exit_code(), and a wake-up before the code
  // is set would find nothing to stop for.
  ui()->notify();  // wakes run()
}

void HeadlessShell::do_restart() {
  {
    std::lock_guard lock(mutex_);
    restart_ = true;
  }
  do_exit(0);
}

void HeadlessShell::do_show_error_dialog(std::string_view caption, std::string_view text) {
  std::lock_guard lock(mutex_);
  error_dialogs_.emplace_back(caption, text);
}

Result<std::filesystem::path> HeadlessShell::do_data_dir() { return app_data_dir(options_.app_identifier, env_); }

Result<std::filesystem::path> HeadlessShell::do_log_dir() { return app_log_dir(options_.app_identifier, env_); }

Result<> HeadlessShell::do_create_tray(TrayIconSpec spec) {
  std::lock_guard lock(mutex_);
  // Logged before the duplicate check, so refused calls appear in take_tray_calls() as well.
  tray_calls_.push_back("create_tray " + spec.id);
  if (trays_.contains(spec.id)) return fail(ErrorKind::tray_exists, spec.id);
  // The key needs its own copy because the whole spec, id included, is moved into the map value.
  std::string id = spec.id;
  trays_.emplace(std::move(id), std::move(spec));
  return {};
}

bool HeadlessShell::do_has_tray(std::string_view id) {
  std::lock_guard lock(mutex_);
  return trays_.contains(id);
}

// Runs `change` on the tray's spec, the mutex held; records the call first.
template <class Change>
Result<> HeadlessShell::change_tray(std::string call, std::string_view id, Change change) {
  std::lock_guard lock(mutex_);
  tray_calls_.push_back(std::move(call));
  auto it = trays_.find(id);
  if (it == trays_.end()) return fail(ErrorKind::tray_missing, std::string(id));
  return change(it->second);
}

Result<> HeadlessShell::do_set_tray_menu(std::string_view id, TrayMenu menu) {
  return change_tray("set_tray_menu " + std::string(id), id, [&](TrayIconSpec& tray) -> Result<> {
    tray.menu = std::move(menu);
    return {};
  });
}

Result<> HeadlessShell::do_set_tray_image(std::string_view id, RgbaImage image) {
  return change_tray("set_tray_image " + std::string(id), id, [&](TrayIconSpec& tray) -> Result<> {
    tray.image = std::move(image);
    return {};
  });
}

Result<> HeadlessShell::do_set_tray_title(std::string_view id, std::string_view title) {
  return change_tray("set_tray_title " + std::string(id), id, [&](TrayIconSpec& tray) -> Result<> {
    tray.title = title;
    return {};
  });
}

Result<> HeadlessShell::do_set_tray_tooltip(std::string_view id, std::string_view tooltip) {
  return change_tray("set_tray_tooltip " + std::string(id), id, [&](TrayIconSpec& tray) -> Result<> {
    tray.tooltip = tooltip;
    return {};
  });
}

Result<> HeadlessShell::do_set_tray_item_checked(std::string_view id, std::string_view item_id, bool checked) {
  const std::string call = "set_tray_item_checked " + std::string(id) + " " + std::string(item_id);
  return change_tray(call, id, [&](TrayIconSpec& tray) -> Result<> {
    // get_if gives null for a null pointer as well as for another item kind, so a missing item and
    // a plain text item both end in the error below.
    auto* check = std::get_if<TrayCheckItem>(find_tray_item(tray.menu, item_id));
    if (check == nullptr) return fail(ErrorKind::invalid_argument, "no check item " + std::string(item_id));
    check->checked = checked;
    return {};
  });
}

Result<> HeadlessShell::do_set_tray_item_text(std::string_view id, std::string_view item_id, std::string_view text) {
  const std::string call = "set_tray_item_text " + std::string(id) + " " + std::string(item_id);
  return change_tray(call, id, [&](TrayIconSpec& tray) -> Result<> {
    TrayItem* item = find_tray_item(tray.menu, item_id);
    if (item == nullptr) return fail(ErrorKind::invalid_argument, "no item " + std::string(item_id));
    std::visit(
        [&](auto& i) {
          // Item kinds without a text member are left alone, and the call still succeeds.
          if constexpr (requires { i.text; }) i.text = text;
        },
        *item);
    return {};
  });
}

Result<> HeadlessShell::do_remove_tray(std::string_view id) {
  std::lock_guard lock(mutex_);
  tray_calls_.push_back("remove_tray " + std::string(id));
  auto it = trays_.find(id);
  if (it == trays_.end()) return fail(ErrorKind::tray_missing, std::string(id));
  trays_.erase(it);
  return {};
}

// Creates the recorder on the first call and returns the same one afterwards. The shell keeps
// ownership; the pointer must not outlive it.
Result<GlobalShortcuts*> HeadlessShell::do_add_global_shortcuts() {
  std::lock_guard lock(mutex_);
  if (!shortcuts_) shortcuts_ = std::make_unique<RecordingShortcuts>(faults_);
  return shortcuts_.get();
}

// Null until do_add_global_shortcuts() has succeeded once.
GlobalShortcuts* HeadlessShell::do_global_shortcuts() {
  std::lock_guard lock(mutex_);
  return shortcuts_.get();
}

// ---------------------------------------------------------------- test controls

std::optional<WindowState> HeadlessShell::window_state(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (WindowState* w = find_window(label)) return *w;
  return std::nullopt;
}

std::vector<RecordedEmit> HeadlessShell::emitted() {
  std::lock_guard lock(mutex_);
  return emitted_;
}

void HeadlessShell::clear_emitted() {
  std::lock_guard lock(mutex_);
  emitted_.clear();
}

// The name is dumped as JSON, so quotes in it are escaped, while args is pasted in unchecked. For
// name ping and args {} the text is {"cmd":"ping","args":{}}.
PendingInvoke HeadlessShell::invoke(std::string_view label, std::string_view name, std::string args,
                                    std::string origin) {
  // The message as the page script writes it; the args text goes in as the page passed it.
  return post_page_message(label, R"({"cmd":)" + nlohmann::ordered_json(name).dump() + R"(,"args":)" + args + "}",
                           std::move(origin));
}

// Queues the message and returns at once. The returned object and the delivery callback share one
// state, through which the answer arrives later.
PendingInvoke HeadlessShell::post_page_message(std::string_view label, std::string text, std::string origin) {
  PendingInvoke pending;
  if (origin.empty()) origin = own_origin();
  // Weak, because the app may keep a responder after the shell is gone; a late answer is then
  // dropped. A strong pointer would also let a queued job keep its own queue alive.
  std::weak_ptr<UiQueue> queue = ui();
  auto state = pending.state_;
  Responder::Deliver deliver = [queue, state](Answer answer) {
    // Answers reach the page from the UI thread, as in the desktop backend.
    if (auto q = queue.lock()) {
      (void)q->post([state, answer = std::move(answer)] {
        std::lock_guard lock(state->mutex);
        state->answer = answer;
      });
    }
  };
  (void)run_on_ui_thread([this, label = std::string(label), origin = std::move(origin), text = std::move(text),
                          deliver = std::move(deliver)]() mutable {
    receive_page_message(label, std::move(origin), text, std::move(deliver));
  });
  return pending;
}

// True means the handler prevented the close and the window stays; false covers both a closed
// window and an unknown label.
bool HeadlessShell::request_close(std::string_view label) {
  if (!has_window(label)) return false;
  WindowEvent event{WindowEventKind::close_requested};
  fire_window_event(label, event);
  if (event.close_prevented) return true;
  std::lock_guard lock(mutex_);
  // Looked up afresh, since the handler ran without the lock and may have closed the window
  // itself.
  if (auto it = windows_.find(label); it != windows_.end()) windows_.erase(it);
  return false;
}

// Fires the event directly on the caller's thread, and only on a real change. Other windows keep
// their flag, so moving the focus takes two calls: false for the old window, true for the new.
void HeadlessShell::user_focus(std::string_view label, bool focused) {
  {
    std::lock_guard lock(mutex_);
    WindowState* w = find_window(label);
    if (w == nullptr || w->focused == focused) return;
    w->focused = focused;
  }
  WindowEvent event{focused ? WindowEventKind::focus_gained : WindowEventKind::focus_lost};
  fire_window_event(label, event);
}

void HeadlessShell::user_minimize(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (WindowState* w = find_window(label)) w->minimized = true;
}

std::optional<TrayIconSpec> HeadlessShell::tray(std::string_view id) {
  std::lock_guard lock(mutex_);
  auto it = trays_.find(id);
  if (it == trays_.end()) return std::nullopt;
  TrayIconSpec copy = it->second;
  // The copy is for inspection; the handler is reached through click_tray().
  copy.on_click = nullptr;
  return copy;
}

// True means the item could be clicked, even if the tray has no handler. A check item's mark is
// not toggled here; that takes do_set_tray_item_checked().
bool HeadlessShell::click_tray(std::string_view id, std::string_view item_id) {
  TrayClickHandler handler;
  {
    std::lock_guard lock(mutex_);
    auto it = trays_.find(id);
    if (it == trays_.end()) return false;
    const TrayItem* item = find_tray_item(it->second.menu, item_id);
    const bool clickable = item != nullptr &&
                           std::visit(
                               [](const auto& i) {
                                 using I = std::decay_t<decltype(i)>;
                                 // Just text and check items can be clicked, and only while
                                 // enabled; other kinds count as not clickable.
                                 if constexpr (std::is_same_v<I, TrayTextItem> || std::is_same_v<I, TrayCheckItem>)
                                   return i.enabled;
                                 else return false;
                               },
                               *item);
    if (!clickable) return false;
    handler = it->second.on_click;
  }
  if (handler) handler(std::string(item_id));
  return true;
}

std::vector<std::string> HeadlessShell::take_tray_calls() {
  std::lock_guard lock(mutex_);
  // Empties the log as it reads it, so the next call returns just what came after this one.
  return std::exchange(tray_calls_, {});
}

// Runs the callback on the caller's thread without a lock, as options_ is not changed after
// construction. False means no callback was configured.
bool HeadlessShell::second_launch(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
  if (!options_.single_instance || !options_.single_instance->on_second_instance) return false;
  options_.single_instance->on_second_instance(args, cwd);
  return true;
}

void HeadlessShell::fail_adding_global_shortcuts(std::optional<Error> error) {
  faults_->set("add_global_shortcuts", "", std::move(error));
}

void HeadlessShell::fail_window_action(std::string_view label, WindowAction action, std::optional<Error> error) {
  // The key must be the name and label that consult() receives, hence operation_name(). Passing no
  // error lifts the failure.
  faults_->set(std::string(operation_name(action)), std::string(label), std::move(error));
}

// Sets or lifts the failure for all three questions about one window; other labels still answer.
void HeadlessShell::fail_window_questions(std::string_view label, bool fail) {
  for (std::string question : {"visible", "focused", "minimized"}) {
    faults_->set(question, std::string(label),
                 fail ? std::optional<Error>(Error{ErrorKind::platform, "question refused"}) : std::nullopt);
  }
}

std::vector<std::string> HeadlessShell::take_window_calls() {
  std::lock_guard lock(mutex_);
  return std::exchange(window_calls_, {});
}

// Takes mutex_, so code already holding it reads exit_code_ directly, as do_exit() does.
std::optional<int> HeadlessShell::exit_code() {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

bool HeadlessShell::restart_requested() {
  std::lock_guard lock(mutex_);
  return restart_;
}

std::vector<std::pair<std::string, std::string>> HeadlessShell::error_dialogs() {
  std::lock_guard lock(mutex_);
  return error_dialogs_;
}

}  // namespace cv::shell::headless
