// Pages: the app scheme that serves them, the navigation they may make, the commands they
// post and the events they get.
#include "cv/log.hpp"
#include "cv/shell/wire/page_message.hpp"
#include "gtk_shell.hpp"
#include "page_script.hpp"

namespace cv::shell::gtk {

namespace {

std::string origin_of(std::string_view uri) {
  const auto scheme_end = uri.find("://");
  if (scheme_end == std::string_view::npos) return {};
  const auto path = uri.find_first_of("/?#", scheme_end + 3);
  return std::string(uri.substr(0, path));
}

}  // namespace

// ---------------------------------------------------------------- scheme and navigation

void GtkShell::register_scheme() {
  webkit_web_context_register_uri_scheme(
      context_, options_.scheme.c_str(),
      [](WebKitURISchemeRequest* request, gpointer data) noexcept { static_cast<GtkShell*>(data)->serve(request); },
      this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, options_.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, options_.scheme.c_str());
}

void GtkShell::attach_page(WindowEntry& entry, const WindowConfig& config) {
  // One content manager per window: the reply signal says nothing of the sender otherwise.
  entry.content = webkit_user_content_manager_new();
  const std::string script = page_script(config.label, options_.url_opener && options_.url_opener->page_script);
  WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(entry.content, user_script);
  webkit_user_script_unref(user_script);
  webkit_user_content_manager_register_script_message_handler_with_reply(entry.content, message_handler, nullptr);
  connect(entry.content, "script-message-with-reply-received::cv", callback(&GtkShell::on_message), &entry);

  GObject* object =
      first_view_ == nullptr
          ? as<GObject>(g_object_new(webkit_web_view_get_type(), "web-context", context_, "user-content-manager",
                                     entry.content, "is-controlled-by-automation", automation_, nullptr))
          : as<GObject>(g_object_new(webkit_web_view_get_type(), "related-view", first_view_, "user-content-manager",
                                     entry.content, "is-controlled-by-automation", automation_, nullptr));
  entry.view = as<WebKitWebView>(object);
  g_object_unref(entry.content);  // the view holds it now
  if (first_view_ == nullptr) first_view_ = as<WebKitWebView>(g_object_ref_sink(object));
  if (automation_) {
    automation_views_.push_back(entry.view);
    // The driver closes views at the end of its session; the program ends with it.
    connect(entry.view, "close",
            callback(+[](WebKitWebView*, gpointer data) noexcept { static_cast<GtkShell*>(data)->exit(0); }), this);
  }
  connect(entry.view, "load-changed", callback(&GtkShell::on_load_changed), &entry);
  connect(entry.view, "decide-policy", callback(&GtkShell::on_decide_policy), this);
  connect(entry.view, "create", callback(&GtkShell::on_create), this);
}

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
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->bytes.size()));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // With headers of our own WebKit drops the separate content type, so it goes in here.
  soup_message_headers_replace(headers, "Content-Type", asset->mime.c_str());
  const std::string origin = own_origin();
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
  std::weak_ptr<UiQueue> weak_ui = ui();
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
    auto queue = weak_ui.lock();
    if (queue && queue->on_ui_thread()) {
      finish(answer);
    } else if (queue) {
      (void)queue->post([finish, answer = std::move(answer)] { finish(answer); });
    }
  };

  // Anything but a string (a page may post any value) decodes as "not a JSON object".
  std::string text;
  if (jsc_value_is_string(value)) {
    char* raw = jsc_value_to_string(value);
    text = raw;
    g_free(raw);
  }
  const char* uri = webkit_web_view_get_uri(w.view);
  receive_page_message(w.label, origin_of(uri != nullptr ? uri : ""), text, deliver);
}

// ---------------------------------------------------------------- events

void GtkShell::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) noexcept {
  // A new document has to say it is ready, and what it listens to, again before it gets events.
  if (event != WEBKIT_LOAD_STARTED) return;
  auto* w = static_cast<WindowEntry*>(data);
  w->page_ready = false;
  w->shell->forget_listeners(w->label);
}

void GtkShell::do_page_ready(std::string_view label) {
  WindowEntry* w = find_window(label);
  if (w == nullptr) return;
  w->page_ready = true;
  for (auto& pending : w->pending_events.take()) deliver_event(*w, pending.event, pending.payload);
}

void GtkShell::deliver_event(WindowEntry& w, const std::string& event, const std::string& payload) {
  // Only what the page listens to goes into it.
  if (!page_listens(w.label, event)) return;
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
  else w.pending_events.push(w.label, std::move(event), std::move(payload));
}

// Posted, never waited for, even on the UI thread: a worker may emit while it holds a lock that a
// command on the UI thread takes, and the queue's order is the order the events were sent in.
Result<> GtkShell::do_emit(std::string_view event, std::string_view payload_json) {
  return ui()->post([this, event = std::string(event), payload = std::string(payload_json)] {
    for (auto& [label, w] : windows_) {
      if (!w->destroyed) queue_event(*w, event, payload);
    }
  });
}

Result<> GtkShell::do_emit_to(std::string_view label, std::string_view event, std::string_view payload_json) {
  return ui()->call([&]() -> Result<> {
    WindowEntry* w = find_window(label);
    if (w == nullptr) return fail(ErrorKind::window_missing, std::string(label));
    queue_event(*w, std::string(event), std::string(payload_json));
    return {};
  });
}

}  // namespace cv::shell::gtk
