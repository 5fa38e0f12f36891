#include "cv/shell/headless/headless_shell.hpp"

#include <future>
#include <stdexcept>

namespace cv::shell::headless {

// ---------------------------------------------------------------- the UI queue

struct HeadlessShell::Queue {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> jobs;
  bool stopped = false;

  Result<> post(std::function<void()> job) {
    {
      std::lock_guard lock(mutex);
      if (stopped) return fail(ErrorKind::stopped, "");
      jobs.push_back(std::move(job));
    }
    wake.notify_all();
    return {};
  }

  std::optional<std::function<void()>> take() {
    std::lock_guard lock(mutex);
    if (jobs.empty()) return std::nullopt;
    auto job = std::move(jobs.front());
    jobs.pop_front();
    return job;
  }
};

// ---------------------------------------------------------------- recording services

void FailureSwitch::fail_with(std::optional<Error> error) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(error);
}

Result<> FailureSwitch::check() const {
  if (failure_) return cv::unexpected(*failure_);
  return {};
}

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
  ++calls_;
  if (auto ok = check(); !ok) return cv::unexpected(ok.error());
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

Result<> RecordingShortcuts::register_shortcut(std::string_view accelerator,
                                               ShortcutHandler handler) {
  std::lock_guard lock(mutex_);
  if (auto ok = check(); !ok) return ok;
  if (std::ranges::find(refused_, accelerator) != refused_.end() ||
      handlers_.contains(accelerator)) {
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

Result<> RecordingShortcuts::unregister_all() {
  std::lock_guard lock(mutex_);
  if (auto ok = check(); !ok) return ok;
  handlers_.clear();
  return {};
}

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

bool RecordingShortcuts::press(std::string_view accelerator, ShortcutState state) {
  ShortcutHandler handler;
  {
    std::lock_guard lock(mutex_);
    auto it = handlers_.find(accelerator);
    if (it == handlers_.end()) return false;
    handler = it->second;
  }
  handler(state);
  return true;
}

std::optional<Answer> PendingInvoke::answer() const {
  std::lock_guard lock(state_->mutex);
  return state_->answer;
}

// ---------------------------------------------------------------- the shell

HeadlessShell::HeadlessShell(ShellOptions options, EnvLookup env)
    : options_(std::move(options)),
      env_(std::move(env)),
      ui_thread_(std::this_thread::get_id()),
      queue_(std::make_shared<Queue>()) {
  if (options_.url_opener) url_opener_ = std::make_unique<RecordingUrlOpener>();
  if (options_.folder_picker) folder_picker_ = std::make_unique<RecordingFolderPicker>();
  if (options_.autostart) {
    autostart_ = std::make_unique<RecordingAutostart>(options_.autostart->extra_args);
  }
}

HeadlessShell::~HeadlessShell() {
  std::lock_guard lock(queue_->mutex);
  queue_->stopped = true;
}

WindowState* HeadlessShell::find_window(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : &it->second;
}

void HeadlessShell::fire_window_event(std::string_view label, WindowEvent& event) {
  if (window_handler_) window_handler_(Window(*this, std::string(label)), event);
}

Result<> HeadlessShell::create_window(const WindowConfig& config) {
  std::lock_guard lock(mutex_);
  if (config.label.empty()) return fail(ErrorKind::invalid_argument, "empty window label");
  if (windows_.contains(config.label)) return fail(ErrorKind::window_exists, config.label);
  windows_.emplace(config.label, WindowState{config});
  return {};
}

bool HeadlessShell::has_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  return find_window(label) != nullptr;
}

Result<> HeadlessShell::window_action(std::string_view label, WindowAction action) {
  std::vector<std::pair<std::string, WindowEventKind>> focus_changes;
  {
    std::lock_guard lock(mutex_);
    WindowState* w = find_window(label);
    if (w == nullptr) return fail(ErrorKind::window_missing, std::string(label));
    const std::string call = std::string(action_name(action)) + " " + std::string(label);
    window_calls_.push_back(call);
    if (auto it = window_failures_.find(call); it != window_failures_.end()) return cv::unexpected(it->second);
    switch (action) {
      case WindowAction::show: w->visible = true; break;
      case WindowAction::hide:
        w->visible = false;
        if (w->focused) focus_changes.emplace_back(label, WindowEventKind::focus_lost);
        w->focused = false;
        break;
      case WindowAction::unminimize: w->minimized = false; break;
      case WindowAction::set_focus:
        // Like presenting a window on the desktop: shown, restored and focused.
        for (auto& [other_label, other] : windows_) {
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
    (void)queue_->post([this, changed, kind] {
      WindowEvent event{kind};
      if (has_window(changed)) fire_window_event(changed, event);
    });
  }
  return {};
}

Result<bool> HeadlessShell::window_question(std::string_view label, WindowQuestion question) {
  std::lock_guard lock(mutex_);
  WindowState* w = find_window(label);
  if (w == nullptr) return fail(ErrorKind::window_missing, std::string(label));
  if (question_failures_.contains(std::string(label))) return fail(ErrorKind::platform, "question refused");
  switch (question) {
    case WindowQuestion::visible: return w->visible;
    case WindowQuestion::focused: return w->focused;
    case WindowQuestion::minimized: return w->minimized;
  }
  return false;
}

void HeadlessShell::set_window_event_handler(WindowEventHandler handler) {
  window_handler_ = std::move(handler);
}

Result<> HeadlessShell::emit(std::string_view event, std::string_view payload_json) {
  if (!nlohmann::ordered_json::accept(payload_json)) {
    return fail(ErrorKind::invalid_json, std::string(payload_json.substr(0, 80)));
  }
  std::lock_guard lock(mutex_);
  emitted_.push_back({std::nullopt, std::string(event), std::string(payload_json)});
  return {};
}

Result<> HeadlessShell::emit_to(std::string_view label, std::string_view event,
                                std::string_view payload_json) {
  if (!nlohmann::ordered_json::accept(payload_json)) {
    return fail(ErrorKind::invalid_json, std::string(payload_json.substr(0, 80)));
  }
  std::lock_guard lock(mutex_);
  if (find_window(label) == nullptr) return fail(ErrorKind::window_missing, std::string(label));
  emitted_.push_back({std::string(label), std::string(event), std::string(payload_json)});
  return {};
}

void HeadlessShell::set_command_handler(CommandHandler handler) {
  command_handler_ = std::move(handler);
}

bool HeadlessShell::on_ui_thread() const { return std::this_thread::get_id() == ui_thread_; }

Result<> HeadlessShell::run_on_ui_thread(std::function<void()> job) {
  return queue_->post(std::move(job));
}

Result<> HeadlessShell::run_on_ui_thread_and_wait(std::function<void()> job) {
  if (on_ui_thread()) {
    job();
    return {};
  }
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  if (auto ok = queue_->post([job = std::move(job), done] {
        job();
        done->set_value();
      });
      !ok) {
    return ok;
  }
  finished.wait();
  return {};
}

std::size_t HeadlessShell::pump() {
  std::size_t ran = 0;
  while (auto job = queue_->take()) {
    (*job)();
    ++ran;
  }
  return ran;
}

int HeadlessShell::run(SetupStep setup, ExitHandler on_exit) {
  ui_thread_ = std::this_thread::get_id();
  if (setup) {
    if (auto ok = setup(*this); !ok) throw std::runtime_error("Failed to setup app: " + ok.error());
  }
  while (!exit_code()) {
    pump();
    std::unique_lock lock(queue_->mutex);
    queue_->wake.wait(lock, [&] { return !queue_->jobs.empty() || exit_code(); });
  }
  {
    std::lock_guard lock(queue_->mutex);
    queue_->stopped = true;
  }
  if (on_exit) on_exit(*this);
  return *exit_code();
}

void HeadlessShell::exit(int code) {
  {
    std::lock_guard lock(mutex_);
    if (!exit_code_) exit_code_ = code;
  }
  // Wakes run(); taking the queue lock orders this after its check.
  std::lock_guard lock(queue_->mutex);
  queue_->wake.notify_all();
}

void HeadlessShell::restart() {
  {
    std::lock_guard lock(mutex_);
    restart_ = true;
  }
  exit(0);
}

Result<std::filesystem::path> HeadlessShell::data_dir() {
  return app_data_dir(options_.app_identifier, env_);
}

Result<std::filesystem::path> HeadlessShell::log_dir() {
  return app_log_dir(options_.app_identifier, env_);
}

Result<> HeadlessShell::create_tray(TrayIconSpec spec) {
  std::lock_guard lock(mutex_);
  if (trays_.contains(spec.id)) return fail(ErrorKind::tray_exists, spec.id);
  std::string id = spec.id;
  trays_.emplace(std::move(id), std::move(spec));
  return {};
}

bool HeadlessShell::has_tray(std::string_view id) {
  std::lock_guard lock(mutex_);
  return trays_.contains(id);
}

Result<> HeadlessShell::set_tray_menu(std::string_view id, TrayMenu menu) {
  std::lock_guard lock(mutex_);
  auto it = trays_.find(id);
  if (it == trays_.end()) return fail(ErrorKind::tray_missing, std::string(id));
  it->second.menu = std::move(menu);
  return {};
}

Result<> HeadlessShell::set_tray_tooltip(std::string_view id, std::string_view tooltip) {
  std::lock_guard lock(mutex_);
  auto it = trays_.find(id);
  if (it == trays_.end()) return fail(ErrorKind::tray_missing, std::string(id));
  it->second.tooltip = tooltip;
  return {};
}

Result<> HeadlessShell::set_tray_item_checked(std::string_view id, std::string_view item_id,
                                              bool checked) {
  std::lock_guard lock(mutex_);
  auto it = trays_.find(id);
  if (it == trays_.end()) return fail(ErrorKind::tray_missing, std::string(id));
  for (auto& item : it->second.menu.items) {
    if (auto* check = std::get_if<TrayCheckItem>(&item); check && check->id == item_id) {
      check->checked = checked;
      return {};
    }
  }
  return fail(ErrorKind::invalid_argument, "no check item " + std::string(item_id));
}

Result<> HeadlessShell::remove_tray(std::string_view id) {
  std::lock_guard lock(mutex_);
  auto it = trays_.find(id);
  if (it == trays_.end()) return fail(ErrorKind::tray_missing, std::string(id));
  trays_.erase(it);
  return {};
}

UrlOpener* HeadlessShell::url_opener() { return url_opener_.get(); }
FolderPicker* HeadlessShell::folder_picker() { return folder_picker_.get(); }
Autostart* HeadlessShell::autostart() { return autostart_.get(); }

Result<GlobalShortcuts*> HeadlessShell::add_global_shortcuts() {
  std::lock_guard lock(mutex_);
  if (shortcuts_failure_) return cv::unexpected(*shortcuts_failure_);
  if (!shortcuts_) shortcuts_ = std::make_unique<RecordingShortcuts>();
  return shortcuts_.get();
}

GlobalShortcuts* HeadlessShell::global_shortcuts() {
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

PendingInvoke HeadlessShell::invoke(std::string_view label, std::string_view name,
                                    std::string args, std::string origin) {
  PendingInvoke pending;
  if (origin.empty()) origin = options_.scheme + "://localhost";
  std::weak_ptr<Queue> queue = queue_;
  auto state = pending.state_;
  Responder responder(std::string(name), [queue, state](Answer answer) {
    // Answers reach the page from the UI thread, as in the desktop backend.
    if (auto q = queue.lock()) {
      (void)q->post([state, answer = std::move(answer)] {
        std::lock_guard lock(state->mutex);
        state->answer = answer;
      });
    }
  });
  (void)queue_->post([this, request = CommandRequest{std::string(name), std::move(args),
                                                     std::string(label), std::move(origin),
                                                     std::move(responder)}]() mutable {
    const bool handled = command_handler_ && command_handler_(request);
    if (!handled && !request.responder.answered()) {
      (void)request.responder.reject(command_not_found_text(request.name));
    }
  });
  return pending;
}

bool HeadlessShell::request_close(std::string_view label) {
  if (!has_window(label)) return false;
  WindowEvent event{WindowEventKind::close_requested};
  fire_window_event(label, event);
  if (event.close_prevented) return true;
  std::lock_guard lock(mutex_);
  if (auto it = windows_.find(label); it != windows_.end()) windows_.erase(it);
  return false;
}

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
  copy.on_click = nullptr;
  return copy;
}

bool HeadlessShell::click_tray(std::string_view id, std::string_view item_id) {
  TrayClickHandler handler;
  {
    std::lock_guard lock(mutex_);
    auto it = trays_.find(id);
    if (it == trays_.end()) return false;
    const bool present = std::ranges::any_of(it->second.menu.items, [&](const TrayItem& item) {
      if (auto* t = std::get_if<TrayTextItem>(&item)) return t->id == item_id;
      if (auto* c = std::get_if<TrayCheckItem>(&item)) return c->id == item_id;
      return false;
    });
    if (!present) return false;
    handler = it->second.on_click;
  }
  if (handler) handler(std::string(item_id));
  return true;
}

bool HeadlessShell::second_launch(const std::vector<std::string>& args,
                                  const std::filesystem::path& cwd) {
  if (!options_.single_instance || !options_.single_instance->on_second_instance) return false;
  options_.single_instance->on_second_instance(args, cwd);
  return true;
}

void HeadlessShell::fail_adding_global_shortcuts(std::optional<Error> error) {
  std::lock_guard lock(mutex_);
  shortcuts_failure_ = std::move(error);
}

std::optional<int> HeadlessShell::exit_code() {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

bool HeadlessShell::restart_requested() {
  std::lock_guard lock(mutex_);
  return restart_;
}

}  // namespace cv::shell::headless

namespace cv::shell::headless {

void HeadlessShell::show_error_dialog(std::string_view caption, std::string_view text) {
  std::lock_guard lock(mutex_);
  error_dialogs_.emplace_back(caption, text);
}

std::vector<std::pair<std::string, std::string>> HeadlessShell::error_dialogs() {
  std::lock_guard lock(mutex_);
  return error_dialogs_;
}

std::string_view HeadlessShell::action_name(WindowAction action) {
  switch (action) {
    case WindowAction::show: return "show";
    case WindowAction::hide: return "hide";
    case WindowAction::unminimize: return "unminimize";
    case WindowAction::set_focus: return "set_focus";
  }
  return "show";
}

void HeadlessShell::fail_window_action(std::string_view label, WindowAction action, std::optional<Error> error) {
  std::lock_guard lock(mutex_);
  const std::string call = std::string(action_name(action)) + " " + std::string(label);
  if (error) window_failures_[call] = *error;
  else window_failures_.erase(call);
}

void HeadlessShell::fail_window_questions(std::string_view label, bool fail) {
  std::lock_guard lock(mutex_);
  if (fail) question_failures_.insert(std::string(label));
  else question_failures_.erase(std::string(label));
}

std::vector<std::string> HeadlessShell::take_window_calls() {
  std::lock_guard lock(mutex_);
  return std::exchange(window_calls_, {});
}

}  // namespace cv::shell::headless
