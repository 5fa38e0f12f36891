// The web view module: WebKit views for the shell's windows, the app scheme that serves their
// pages, the navigation they may make and the messages they post. Built as a library of its
// own that the shell loads when the first window needs its page; it links nothing of ours, so
// the program and the module share no state but what passes through web_views.hpp. Of the page
// protocol (shell/wire) it uses what the headers define.
#include <sys/random.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cv/shell/wire/page_script.hpp"
#include "gobject_glue.hpp"
#include "web_views.hpp"

namespace cv::shell::gtk {

namespace {

class WebKitViews final : public WebViews {
 public:
  WebKitViews(const WebViewsOptions& options, WebViewHost& host)
      : options_(options), pages_(options.origin + "/"), host_(host) {
    context_.reset(webkit_web_context_new());
    register_scheme();
    if (options_.automation) start_automation();
  }

  ~WebKitViews() override {
    // The views' one web process would otherwise see the program gone only once its page is
    // idle again: a page busy in a long task kept it running, for seconds or for good.
    if (first_view_ != nullptr) webkit_web_view_terminate_web_process(first_view_.get());
  }

 private:
  GtkWidget* do_create_view(const WebViewSpec& spec, WebPage& page) override;
  void do_call_event(GtkWidget* view, std::string_view event, std::string_view payload) override;
  void do_paste(GtkWidget* view) override {
    webkit_web_view_execute_editing_command(as<WebKitWebView>(view), WEBKIT_EDITING_COMMAND_PASTE);
  }
  void do_when_drawn(GtkWidget* view, GCancellable* cancellable, std::function<void(bool)> done) override;
  bool do_own_uri(std::string_view uri) const override { return uri == "about:blank" || uri.starts_with(pages_); }

  void register_scheme();
  void start_automation();
  void serve(WebKitURISchemeRequest* request);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) noexcept;
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) noexcept { return nullptr; }

  WebViewsOptions options_;
  std::string pages_;  // what the URI of every page of the app starts with
  WebViewHost& host_;
  // The view goes before its context.
  GOwned<WebKitWebContext> context_;
  GOwned<WebKitWebView> first_view_;  // later views are its related views: one web process
  std::vector<WebKitWebView*> automation_views_;
  std::size_t automation_handed_ = 0;
};

std::string origin_of(std::string_view uri) {
  const auto scheme_end = uri.find("://");
  if (scheme_end == std::string_view::npos) return {};
  const auto path = uri.find_first_of("/?#", scheme_end + 3);
  return std::string(uri.substr(0, path));
}

// ---------------------------------------------------------------- context

void WebKitViews::register_scheme() {
  webkit_web_context_register_uri_scheme(
      context_.get(), options_.scheme.c_str(),
      [](WebKitURISchemeRequest* request, gpointer data) noexcept { static_cast<WebKitViews*>(data)->serve(request); },
      this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, options_.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, options_.scheme.c_str());
}

void WebKitViews::start_automation() {
  // Only a WebDriver session asks for this; a normal start never lets automation in.
  webkit_web_context_set_automation_allowed(context_.get(), TRUE);
  connect(context_.get(), "automation-started",
          callback(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) noexcept {
            auto* self = static_cast<WebKitViews*>(data);
            const GOwned<WebKitApplicationInfo, &webkit_application_info_unref> info(webkit_application_info_new());
            webkit_application_info_set_name(info.get(), self->options_.app_name.c_str());
            webkit_automation_session_set_application_info(session, info.get());
            connect(session, "create-web-view",
                    callback(+[](WebKitAutomationSession*, gpointer d) noexcept -> WebKitWebView* {
                      auto* s = static_cast<WebKitViews*>(d);
                      if (s->automation_views_.empty()) return nullptr;
                      return s->automation_views_[s->automation_handed_++ % s->automation_views_.size()];
                    }),
                    self);
          }),
          this);
}

// ---------------------------------------------------------------- views

struct ViewSignals {
  WebPage* page;
  WebKitWebView* view;
  std::string sender;  // what the messages of the view's own page script start with
  wire::MessageParts parts;
};

// 32 hex digits from the system's randomness: a page cannot guess the mark of its own view.
std::string random_sender() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
    else if (errno != EINTR) std::abort();  // a guessable mark would let any frame in
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char b : bytes) {
    text += hex[b >> 4];
    text += hex[b & 0xF];
  }
  return text;
}

// Answers a message of the page with the text and gives back the references taken for it. A
// text made only of ASCII goes in with its length: from a C string the engine first converts the
// whole text into a UTF-16 buffer, twice its size, before it keeps the ASCII as it was; 500
// notes (580 KB) reached the page in 10 to 12 ms rather than 13 to 16 on a loaded machine.
// Other text becomes UTF-16 either way, and made from its length it came no sooner (a 5 MB
// answer with a dash in each line: 112 ms against 102).
void return_text(WebKitScriptMessageReply* reply, JSCContext* js, std::string text) {
  const GOwned<JSCContext> context(js);
  const GOwned<WebKitScriptMessageReply, &webkit_script_message_reply_unref> held(reply);
  GOwned<JSCValue> value;
  if (std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    auto* owned = new std::string(std::move(text));
    const GOwned<GBytes, &g_bytes_unref> bytes(g_bytes_new_with_free_func(
        owned->data(), owned->size(), +[](gpointer held_text) { delete static_cast<std::string*>(held_text); }, owned));
    value.reset(jsc_value_new_string_from_bytes(js, bytes.get()));
  } else {
    value.reset(jsc_value_new_string(js, text.c_str()));
  }
  webkit_script_message_reply_return_value(reply, value.get());
}

// How often a view's web process ended lately.
struct Restarts {
  static constexpr int limit = 3;  // reloads a minute
  gint64 since;                    // start of the minute counted, monotonic microseconds
  int count;
};

GtkWidget* WebKitViews::do_create_view(const WebViewSpec& spec, WebPage& page) {
  // One content manager per view: the reply signal says nothing of the sender otherwise.
  // The view holds it too, and with it the signals' data.
  const GOwned<WebKitUserContentManager> content(webkit_user_content_manager_new());
  // The page script runs in the main frame alone, but every frame of the view (an about:blank or
  // srcdoc frame takes the page's origin) can post to the handler: the main frame's script marks
  // its messages with a text of this view that no other frame can read.
  std::string sender = random_sender();
  std::string script = spec.script;
  if (const auto marker = script.find(wire::sender_marker); marker != std::string::npos)
    script.replace(marker, wire::sender_marker.size(), "'" + sender + "'");
  const GOwned<WebKitUserScript, &webkit_user_script_unref> user_script(
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(content.get(), user_script.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), wire::message_handler, nullptr);

  GObject* object =
      first_view_ == nullptr
          ? as<GObject>(g_object_new(webkit_web_view_get_type(), "web-context", context_.get(), "user-content-manager",
                                     content.get(), "is-controlled-by-automation", options_.automation, nullptr))
          : as<GObject>(g_object_new(webkit_web_view_get_type(), "related-view", first_view_.get(),
                                     "user-content-manager", content.get(), "is-controlled-by-automation",
                                     options_.automation, nullptr));
  auto* view = as<WebKitWebView>(object);
  auto* signals = new ViewSignals{&page, view, std::move(sender), {}};
  connect(content.get(), "script-message-with-reply-received::cv",
          callback(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                       gpointer data) noexcept -> gboolean {
            auto* s = static_cast<ViewSignals*>(data);
            webkit_script_message_reply_ref(reply);
            JSCContext* js = as<JSCContext>(g_object_ref(jsc_value_get_context(value)));
            auto finish = [reply, js](const Answer& answer) {
              return_text(reply, js, wire::answer_envelope(answer.ok, answer.json));
            };
            // Anything but a string (a page may post any value) decodes as "not a JSON object".
            std::string text;
            if (jsc_value_is_string(value)) {
              const GOwned<char, &g_free> raw(jsc_value_to_string(value));
              text = raw.get();
            }
            // Without the mark the message is no page's own: it gets no origin, which nothing allows.
            std::string origin;
            if (text.starts_with(s->sender)) {
              text.erase(0, s->sender.size());
              auto whole = s->parts.whole_message(text);
              if (!whole) {
                return_text(reply, js, "");
                return TRUE;
              }
              text = std::move(*whole);
              const char* uri = webkit_web_view_get_uri(s->view);
              origin = origin_of(uri != nullptr ? uri : "");
            }
            s->page->page_message(std::move(origin), std::move(text), finish);
            return TRUE;
          }),
          signals, &delete_closure_data<ViewSignals>);
  // A new document numbers its long messages afresh; what the old one left unfinished goes.
  connect(view, "load-changed", callback(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) noexcept {
            auto* s = static_cast<ViewSignals*>(data);
            if (event == WEBKIT_LOAD_STARTED) s->parts.clear();
          }),
          signals);
  if (first_view_ == nullptr) first_view_.reset(as<WebKitWebView>(g_object_ref_sink(object)));
  if (options_.automation) {
    automation_views_.push_back(view);
    // The driver closes views at the end of its session; the program ends with it.
    connect(view, "close", callback(+[](WebKitWebView*, gpointer data) noexcept {
              static_cast<WebKitViews*>(data)->host_.automation_closed();
            }),
            this);
  }
  connect(view, "load-changed", callback(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) noexcept {
            if (event == WEBKIT_LOAD_STARTED) static_cast<WebPage*>(data)->load_started();
          }),
          &page);
  // A web process that ends under its pages (a crash, the system's memory limit) leaves their
  // windows blank until a reload starts a new one. One that keeps ending is let be after a few
  // tries in a minute, rather than started again in a loop.
  connect(view, "web-process-terminated",
          callback(+[](WebKitWebView* ended, WebKitWebProcessTerminationReason reason, gpointer data) noexcept {
            if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;  // ours, on the way out
            auto* restarts = static_cast<Restarts*>(data);
            const gint64 now = g_get_monotonic_time();
            if (now - restarts->since > G_USEC_PER_SEC * 60) *restarts = Restarts{now, 0};
            const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "went over its memory limit";
            if (++restarts->count > Restarts::limit) {
              g_log("cv-shell", G_LOG_LEVEL_CRITICAL, "the web process of %s %s again; the page stays blank",
                    webkit_web_view_get_uri(ended), why);
              return;
            }
            g_log("cv-shell", G_LOG_LEVEL_WARNING, "the web process of %s %s; loading the page again",
                  webkit_web_view_get_uri(ended), why);
            webkit_web_view_reload(ended);
          }),
          new Restarts{g_get_monotonic_time(), 0}, &delete_closure_data<Restarts>);
  connect(view, "decide-policy", callback(&WebKitViews::on_decide_policy), this);
  connect(view, "create", callback(&WebKitViews::on_create), this);
  // WebKit takes drops itself and hands dropped files to the page; a window that wants none refuses them.
  if (!spec.drag_drop_enabled) gtk_drag_dest_unset(as<GtkWidget>(view));
  webkit_web_view_load_uri(view, spec.uri.c_str());
  return as<GtkWidget>(view);
}

gboolean WebKitViews::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                       gpointer data) noexcept {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* self = static_cast<WebKitViews*>(data);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(as<WebKitNavigationPolicyDecision>(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Pages never leave the app and never open windows of their own.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || uri == nullptr || !self->do_own_uri(uri)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void WebKitViews::serve(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<Asset> asset;
  if (uri != nullptr && do_own_uri(uri)) asset = host_.asset(path != nullptr && *path != '\0' ? path : "/");
  if (!asset) {
    const GOwned<GError, &g_error_free> error(
        g_error_new(g_io_error_quark(), G_IO_ERROR_NOT_FOUND, "not found: %s", path ? path : ""));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  // Given back in the reverse order: the response, the stream, the bytes.
  const GOwned<GBytes, &g_bytes_unref> bytes(g_bytes_new(asset->bytes.data(), asset->bytes.size()));
  const GOwned<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  const GOwned<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(asset->bytes.size())));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // With headers of our own WebKit drops the separate content type, so it goes in here.
  soup_message_headers_replace(headers, "Content-Type", asset->mime.c_str());
  soup_message_headers_replace(headers, "Access-Control-Allow-Origin", options_.origin.c_str());
  for (const auto& [name, value] : asset->headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_content_type(response.get(), asset->mime.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// ---------------------------------------------------------------- events

void WebKitViews::do_call_event(GtkWidget* view, std::string_view event, std::string_view payload) {
  // Name and payload go in as arguments of the function, never spliced into its source.
  const std::string name(event), data(payload);
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert_value(&args, "name", g_variant_new_string(name.c_str()));
  g_variant_dict_insert_value(&args, "payload", g_variant_new_string(data.c_str()));
  constexpr std::string_view body = wire::event_call;
  webkit_web_view_call_async_javascript_function(as<WebKitWebView>(view), body.data(), static_cast<gssize>(body.size()),
                                                 g_variant_dict_end(&args), nullptr, nullptr, nullptr, nullptr,
                                                 nullptr);
}

// A frame's callbacks run before it is drawn, so the second frame's tell that the first was.
void WebKitViews::do_when_drawn(GtkWidget* view, GCancellable* cancellable, std::function<void(bool)> done) {
  constexpr std::string_view body =
      "await new Promise((drawn) => requestAnimationFrame(() => requestAnimationFrame(() => drawn())));";
  auto* waiting = new std::function<void(bool)>(std::move(done));
  webkit_web_view_call_async_javascript_function(
      as<WebKitWebView>(view), body.data(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, cancellable,
      [](GObject* source, GAsyncResult* result, gpointer data) noexcept {
        const std::unique_ptr<std::function<void(bool)>> waited(static_cast<std::function<void(bool)>*>(data));
        GError* raw = nullptr;
        const GOwned<JSCValue> value(
            webkit_web_view_call_async_javascript_function_finish(as<WebKitWebView>(source), result, &raw));
        const GOwned<GError, &g_error_free> error(raw);
        if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
        (*waited)(!error);
      },
      waiting);
}

}  // namespace

}  // namespace cv::shell::gtk

extern "C" __attribute__((visibility("default"))) const char* cv_shell_web_views_build() { return CV_BUILD_ID; }

extern "C" __attribute__((visibility("default"))) cv::shell::gtk::WebViews* cv_shell_open_web_views(
    const cv::shell::gtk::WebViewsOptions& options, cv::shell::gtk::WebViewHost& host) {
  return new cv::shell::gtk::WebKitViews(options, host);
}
