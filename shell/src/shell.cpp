/*
 * Checks the arguments of window, event and tray calls, lets a fault hook cut in, and hands what
 * passes to the do_ methods of a backend. Page messages take their own path: receive_page_message
 * decodes the text and moves the shell's own commands to the UI thread, then route_request answers
 * them, puts built-ins before the authority, or offers the request to the app's handler. The
 * listener table has no lock, because page requests that change it run on the UI thread. run makes
 * its caller the UI thread and stops the queue before the exit handler is called.
 */
#include "cv/shell/shell.hpp"

#include <stdexcept>

#include "cv/json/codec.hpp"
#include "cv/log.hpp"
#include "cv/shell/wire/page_message.hpp"

namespace cv::shell {
namespace {
// What the page script's link handler sends with open_url.
struct OpenUrlArgs {
  std::string url;
};
// What plugin:event|listen and unlisten name.
struct EventArgs {
  std::string event;
};
}  // namespace
}  // namespace cv::shell

// The quoted name is the key the page has to send: args of {"url":5} or without a url make
// from_json fail.
CV_JSON_RECORD(cv::shell::OpenUrlArgs, field("url", &cv::shell::OpenUrlArgs::url));
CV_JSON_RECORD(cv::shell::EventArgs, field("event", &cv::shell::EventArgs::event));

namespace cv::shell {

namespace {

constexpr std::string_view log_target = "cv_shell";

// A refused payload is quoted in the error by its first 80 bytes at most, so a huge one does not
// fill the message.
Result<> check_json(std::string_view payload_json) {
  if (!json::check(payload_json)) {
    return fail(ErrorKind::invalid_json, std::string(payload_json.substr(0, 80)));
  }
  return {};
}

}  // namespace

// Accepts 1 to 64 ASCII letters, digits, '-', '_' and '.': "ai-usage" passes, while "" and "a b"
// do not. The ranges are spelled out, so the locale has no say.
bool is_tray_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// The origin is worked out once from the scheme; route_request compares it whole with the
// sender's. A null authority is accepted and means that no built-in is allowed.
Shell::Shell(std::shared_ptr<const CommandAuthority> authority, std::string_view scheme)
    : authority_(std::move(authority)), own_origin_(wire::page_origin(scheme)) {}
// Queued jobs from receive_page_message hold a bare this, so stopping drops them unrun and refuses
// later posts.
Shell::~Shell() { ui_->stop(); }

void Shell::set_fault_hook(FaultHook hook) {
  std::lock_guard lock(fault_mutex_);
  fault_hook_ = std::move(hook);
}

// Asks the hook whether this call should fail; nullopt lets it go on. The hook is copied under the
// lock and called after it is released, so it may itself call set_fault_hook without a deadlock.
std::optional<Error> Shell::injected_fault(std::string_view operation, std::string_view subject) const {
  FaultHook hook;
  {
    std::lock_guard lock(fault_mutex_);
    if (!fault_hook_) return std::nullopt;
    hook = fault_hook_;
  }
  return hook(FaultPoint{operation, subject});
}

// Returns from the enclosing method when a fault is injected. It stands after the argument checks
// and before the do_ call, so bad arguments keep their own error and an injected fault leaves the
// backend untouched.
#define CV_SHELL_FAULT(operation, subject)                                \
  if (auto injected = injected_fault((operation), (subject)); injected) { \
    return cv::unexpected(std::move(*injected));                          \
  }

// ---------------------------------------------------------------- windows

Result<> Shell::create_window(const WindowConfig& config) {
  if (config.label.empty()) return fail(ErrorKind::invalid_argument, "empty window label");
  if (config.icon && !well_formed(*config.icon)) return fail(ErrorKind::invalid_argument, "window icon size");
  CV_SHELL_FAULT("create_window", config.label);
  return do_create_window(config);
}

// An empty label is answered here and does not reach the backend.
bool Shell::has_window(std::string_view label) { return !label.empty() && do_has_window(label); }

// An empty label counts as a missing window, not as a bad argument. The fault operation is the
// action's own name, such as "hide".
Result<> Shell::window_action(std::string_view label, WindowAction action) {
  if (label.empty()) return fail(ErrorKind::window_missing, "");
  CV_SHELL_FAULT(operation_name(action), label);
  return do_window_action(label, action);
}

Result<bool> Shell::window_question(std::string_view label, WindowQuestion question) {
  if (label.empty()) return fail(ErrorKind::window_missing, "");
  CV_SHELL_FAULT(operation_name(question), label);
  return do_window_question(label, question);
}

// Replaces the earlier handler and takes no lock.
void Shell::set_window_event_handler(WindowEventHandler handler) { window_handler_ = std::move(handler); }

// ---------------------------------------------------------------- events

Result<> Shell::emit(std::string_view event, std::string_view payload_json) {
  // Checked before the fault hook and the backend, so text that is not JSON, such as {oops, goes
  // to no page.
  if (auto ok = check_json(payload_json); !ok) return ok;
  CV_SHELL_FAULT("emit", event);
  return do_emit(event, payload_json);
}

Result<> Shell::emit_to(std::string_view label, std::string_view event, std::string_view payload_json) {
  // The payload is checked before the label: a call with both wrong reports invalid_json.
  if (auto ok = check_json(payload_json); !ok) return ok;
  if (label.empty()) return fail(ErrorKind::window_missing, "");
  CV_SHELL_FAULT("emit_to", label);
  return do_emit_to(label, event, payload_json);
}

// ---------------------------------------------------------------- commands

void Shell::set_command_handler(CommandHandler handler) { command_handler_ = std::move(handler); }

// May be called on any thread for the app's commands, whose handler then runs on that same thread.
// A text that cannot be decoded is answered at once through deliver, as no request exists yet to
// hold a responder.
void Shell::receive_page_message(std::string_view label, std::string origin, std::string_view text,
                                 Responder::Deliver deliver) {
  auto message = wire::decode_page_message(text);
  if (!message) {
    cv::log::debug(log_target, "malformed page message", {{"label", label}, {"error", message.error()}});
    deliver(Answer{false, std::string(wire::malformed_answer)});
    return;
  }
  CommandRequest request{message->cmd,
                         std::move(message->args),
                         std::string(label),
                         std::move(origin),
                         Responder(message->cmd, std::move(deliver)),
                         message->bytes};
  // Chosen by name alone, so a ready or link message from a foreign origin also moves to the UI
  // thread before route_request turns it away from the shell's own handling.
  const bool shells = request.name == wire::ready_command || request.name == wire::open_url_command ||
                      request.name.starts_with(builtin_prefix);
  if (shells && !ui_->on_ui_thread()) {
    // Windows, listeners and the URL opener are the UI thread's.
    auto moved = std::make_shared<CommandRequest>(std::move(request));
    (void)ui_->post([this, moved] { route_request(*moved); });  // a stopped queue answers nobody
    return;
  }
  route_request(request);
}

// The order of the tests decides who answers. The ready and link commands count only from the
// shell's own origin, and links only with an opener present; otherwise they fall through to the
// app's handler like any unknown name.
void Shell::route_request(CommandRequest& request) {
  const std::string_view label = request.label;
  const bool own = request.origin == own_origin();
  if (own && request.name == wire::ready_command) {
    do_page_ready(label);
    (void)request.responder.resolve(nullptr);
    return;
  }
  if (own && request.name == wire::open_url_command && url_opener() != nullptr) {
    auto args_read = json::from_json<OpenUrlArgs>(request.args);
    // Arguments that cannot be read give the fixed text "url" instead of the parser's error.
    auto opened = args_read ? url_opener()->open(args_read->url) : fail(ErrorKind::invalid_argument, "url");
    if (opened) (void)request.responder.resolve(nullptr);
    else (void)request.responder.reject(opened.error().text());
    return;
  }
  if (request.name.starts_with(builtin_prefix)) {
    // The authority is asked before run_builtin, which does no check of its own. It is told
    // whether the page is the shell's own, so it can treat other origins differently.
    if (!authority_ || !authority_->allows(request.name, label, own)) {
      (void)request.responder.reject(not_allowed_text(request.name));
      return;
    }
    run_builtin(request);
    return;
  }
  // A handler returning true takes the request over and may answer later through a copy of the
  // responder. One that returns false after answering has already settled it, hence the second
  // test.
  const bool handled = command_handler_ && command_handler_(request);
  if (!handled && !request.responder.answered()) {
    (void)request.responder.reject(command_not_found_text(request.name));
  }
}

// Needs the UI thread and a request the authority has allowed. A built-in that is allowed but has
// no branch here is rejected as not available.
void Shell::run_builtin(CommandRequest& request) {
  const Responder& responder = request.responder;
  auto answer = [&](const Result<>& done) {
    if (done) (void)responder.resolve(nullptr);
    else (void)responder.reject(done.error().text());
  };
  if (request.name == wire::listen_command || request.name == wire::unlisten_command) {
    auto args = json::from_json<EventArgs>(request.args);
    if (!args) {
      (void)responder.reject(args.error().text());
    } else if (request.name == wire::listen_command) {
      // The first listen from a label creates its entry.
      listeners_[request.label].insert(std::move(args->event));
      (void)responder.resolve(nullptr);
    } else {
      // One unlisten ends the listening however often listen was sent; an unknown label or event
      // still resolves.
      if (auto it = listeners_.find(request.label); it != listeners_.end()) it->second.erase(args->event);
      (void)responder.resolve(nullptr);
    }
  } else if (request.name == wire::hide_command) {
    // Goes through the public method, so an injected "hide" fault reaches the page as a rejection.
    answer(window_action(request.label, WindowAction::hide));
  } else if (request.name == wire::is_visible_command) {
    auto visible = window_question(request.label, WindowQuestion::visible);
    if (visible) (void)responder.resolve(json::Value(*visible));
    else (void)responder.reject(visible.error().text());
  } else {
    (void)responder.reject(not_available_text(request.name));
  }
}

// Looks up without creating an entry, so asking about an unknown label leaves the table as it was.
bool Shell::page_listens(std::string_view label, std::string_view event) const {
  const auto it = listeners_.find(label);
  return it != listeners_.end() && it->second.contains(event);
}

void Shell::forget_listeners(std::string_view label) {
  if (auto it = listeners_.find(label); it != listeners_.end()) listeners_.erase(it);
}

// ---------------------------------------------------------------- life cycle

int Shell::run(SetupStep setup, ExitHandler on_exit) {
  // Set before do_run, so that setup already finds itself on the UI thread.
  ui_->set_ui_thread(std::this_thread::get_id());
  // A backend may still fail to start after setup is done (a window's page that cannot be
  // made); what setup started is stopped then as at any exit.
  bool set_up = false;
  // Wraps setup to note whether it succeeded; an empty setup counts as success.
  SetupStep checked = [&](Shell& shell) {
    auto done = setup ? setup(shell) : cv::expected<void, std::string>{};
    set_up = done.has_value();
    return done;
  };
  auto ended = do_run(checked);
  // Stopped before on_exit: jobs still waiting are dropped, and anything the handler posts is
  // refused.
  ui_->stop();
  if (!ended) {
    // Skipped when setup itself failed. A setup error "db" then throws "Failed to setup app: db".
    if (set_up && on_exit) on_exit(*this);
    if (ended.error().cannot_start) throw CannotStart(ended.error().text);
    throw std::runtime_error("Failed to setup app: " + ended.error().text);
  }
  if (on_exit) on_exit(*this);
  do_after_exit();
  return *ended;
}

// ---------------------------------------------------------------- tray

Result<> Shell::create_tray(TrayIconSpec spec) {
  // A malformed id is a bad argument here, but tray_missing in the calls below, since no tray can
  // have been created under it.
  if (!is_tray_id(spec.id)) return fail(ErrorKind::invalid_argument, "tray id \"" + spec.id + "\"");
  if (spec.image && !well_formed(*spec.image)) {
    return fail(ErrorKind::invalid_argument, "tray image size");
  }
  CV_SHELL_FAULT("create_tray", spec.id);
  return do_create_tray(std::move(spec));
}

bool Shell::has_tray(std::string_view id) { return is_tray_id(id) && do_has_tray(id); }

Result<> Shell::set_tray_menu(std::string_view id, TrayMenu menu) {
  if (!is_tray_id(id)) return fail(ErrorKind::tray_missing, std::string(id));
  CV_SHELL_FAULT("set_tray_menu", id);
  return do_set_tray_menu(id, std::move(menu));
}

Result<> Shell::set_tray_image(std::string_view id, RgbaImage image) {
  if (!is_tray_id(id)) return fail(ErrorKind::tray_missing, std::string(id));
  // Comes after the id check, so a bad id with a bad image reports the missing tray.
  if (!well_formed(image)) return fail(ErrorKind::invalid_argument, "tray image size");
  CV_SHELL_FAULT("set_tray_image", id);
  return do_set_tray_image(id, std::move(image));
}

Result<> Shell::set_tray_title(std::string_view id, std::string_view title) {
  if (!is_tray_id(id)) return fail(ErrorKind::tray_missing, std::string(id));
  CV_SHELL_FAULT("set_tray_title", id);
  return do_set_tray_title(id, title);
}

Result<> Shell::set_tray_tooltip(std::string_view id, std::string_view tooltip) {
  if (!is_tray_id(id)) return fail(ErrorKind::tray_missing, std::string(id));
  CV_SHELL_FAULT("set_tray_tooltip", id);
  return do_set_tray_tooltip(id, tooltip);
}

Result<> Shell::set_tray_item_checked(std::string_view id, std::string_view item_id, bool checked) {
  if (!is_tray_id(id)) return fail(ErrorKind::tray_missing, std::string(id));
  // The subject is the tray's id, not the item's, so one fault covers every item of that tray.
  CV_SHELL_FAULT("set_tray_item_checked", id);
  return do_set_tray_item_checked(id, item_id, checked);
}

Result<> Shell::set_tray_item_text(std::string_view id, std::string_view item_id, std::string_view text) {
  if (!is_tray_id(id)) return fail(ErrorKind::tray_missing, std::string(id));
  CV_SHELL_FAULT("set_tray_item_text", id);
  return do_set_tray_item_text(id, item_id, text);
}

Result<> Shell::remove_tray(std::string_view id) {
  if (!is_tray_id(id)) return fail(ErrorKind::tray_missing, std::string(id));
  CV_SHELL_FAULT("remove_tray", id);
  return do_remove_tray(id);
}

// ---------------------------------------------------------------- services

Result<GlobalShortcuts*> Shell::add_global_shortcuts() {
  // There is nothing to name here, so the subject is empty.
  CV_SHELL_FAULT("add_global_shortcuts", "");
  return do_add_global_shortcuts();
}

#undef CV_SHELL_FAULT

}  // namespace cv::shell
