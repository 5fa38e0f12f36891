/*
 * Types keys through the desktop portal's RemoteDesktop interface on the session bus. Starting
 * reuses a session that still answers or builds a new one by three requests in order:
 * CreateSession, SelectDevices, Start. Each request is a method call whose real answer comes later
 * as a Response signal, waited for on a private main context. Pressing sends key events into that
 * session and reports Closed once it has gone. One mutex covers starting, pressing and
 * destruction, which share the connection, the session path and the Closed mark. The readers at
 * the end check the type of each answer before taking values from it.
 */
#include "cv/platform/linux/remote_desktop_portal.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <stop_token>
#include <utility>

#include "main_context_wait.hpp"

namespace cv::platform::linux_desktop {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kRemoteDesktop = "org.freedesktop.portal.RemoteDesktop";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
constexpr const char* kSession = "org.freedesktop.portal.Session";
constexpr const char* kRequestPrefix = "/org/freedesktop/portal/desktop/request/";
// SelectDevices' persist_mode: kept until the user takes it back.
constexpr std::uint32_t kPersistUntilRevoked = 2;
constexpr int kCallTimeoutMs = 25'000;
// Closing what is left (a request, the session) must not wait long.
constexpr int kCleanupTimeoutMs = 2'000;

// What a subscription heard; shared with it, since its data may outlive the wait by a dispatch.
struct Heard {
  // Set by the first signal heard. For the Closed subscription this flag alone is the message, and
  // the parameters go unused.
  bool done = false;
  Variant parameters;
};

// Must be called inside a Scope: GLib delivers the signal to the context that is the thread's
// default at the time of subscribing. The subscription owns a heap copy of the shared pointer,
// freed by its destroy notify, which may run on the context after the unsubscribe. The caller
// unsubscribes with the returned id.
guint subscribe(GDBusConnection* bus, const std::string& sender, const char* interface, const char* member,
                const std::string& path, const std::shared_ptr<Heard>& heard) {
  return g_dbus_connection_signal_subscribe(
      bus, sender.c_str(), interface, member, path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
         gpointer data) {
        Heard& got = **static_cast<std::shared_ptr<Heard>*>(data);
        // A later signal cannot replace the answer already taken.
        if (got.done) return;
        got.done = true;
        // The parameters are only lent to the callback, so a reference of our own keeps them for
        // the waiting code.
        got.parameters.reset(g_variant_ref(parameters));
      },
      new std::shared_ptr<Heard>(heard), [](gpointer data) { delete static_cast<std::shared_ptr<Heard>*>(data); });
}

// The bus's error as the portal's failure: a portal or interface that is not there is Missing.
PortalError failure_of(GError* error) {
  // Takes over the error and frees it on each path, so callers must not touch it afterwards. Null
  // is accepted and gives a plain failure.
  if (error == nullptr) return {PortalRefusal::Failed, "no answer"};
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    g_error_free(error);
    return {PortalRefusal::Stopped, {}};
  }
  // Removes the "GDBus.Error:" prefix with the remote error's name, leaving the text the service
  // sent.
  g_dbus_error_strip_remote_error(error);
  PortalError failure{PortalRefusal::Failed, error->message != nullptr ? error->message : "no answer"};
  // Besides a service that is absent or cannot be started, this takes in InvalidArgs, which GDBus
  // services answer when asked for a property of an interface they do not have.
  if (error->domain == G_DBUS_ERROR &&
      (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
       error->code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND || error->code == G_DBUS_ERROR_SPAWN_EXEC_FAILED ||
       error->code == G_DBUS_ERROR_SPAWN_CHILD_EXITED || error->code == G_DBUS_ERROR_UNKNOWN_INTERFACE ||
       error->code == G_DBUS_ERROR_UNKNOWN_METHOD || error->code == G_DBUS_ERROR_UNKNOWN_PROPERTY ||
       error->code == G_DBUS_ERROR_UNKNOWN_OBJECT || error->code == G_DBUS_ERROR_INVALID_ARGS))
    failure.kind = PortalRefusal::Missing;
  g_error_free(error);
  return failure;
}

// The result is a floating reference, which the builder it is added to takes over.
GVariant* string_option(const std::string& value) { return g_variant_new_string(value.c_str()); }

// The caller's stop, as a cancellable for the call under way and a wake-up of the wait.
class StopWatch {
 public:
  StopWatch(std::stop_token stop, GMainContext* context) : stop_(std::move(stop)), cancellable_(g_cancellable_new()) {
    // The callback runs at once, inside this constructor, if the stop was requested before; the
    // cancellable must exist by then. Otherwise it runs on the thread that requests the stop, and
    // the wake-up makes a blocked iteration return so that the wait looks at stopped() again.
    on_stop_.emplace(stop_, [this, context] {
      g_cancellable_cancel(cancellable_);
      g_main_context_wakeup(context);
    });
  }
  StopWatch(const StopWatch&) = delete;
  StopWatch& operator=(const StopWatch&) = delete;
  ~StopWatch() {
    // Taken down before the cancellable is released: destroying a stop_callback waits for a call
    // of it running on another thread, so none can use the cancellable after the unref.
    on_stop_.reset();
    g_object_unref(cancellable_);
  }

  GCancellable* cancellable() const { return cancellable_; }
  bool stopped() const { return stop_.stop_requested(); }

 private:
  std::stop_token stop_;
  GCancellable* cancellable_;
  std::optional<std::stop_callback<std::function<void()>>> on_stop_;
};

class RemoteDesktopPortal final : public PortalKeys {
 public:
  explicit RemoteDesktopPortal(RemoteDesktopOptions options)
      : options_(options), context_(g_main_context_new()), closed_(std::make_shared<Heard>()) {}

  RemoteDesktopPortal(const RemoteDesktopPortal&) = delete;
  RemoteDesktopPortal& operator=(const RemoteDesktopPortal&) = delete;

  ~RemoteDesktopPortal() override {
    std::lock_guard lock(mutex_);
    {
      // The inner block ends the Scope while the context still exists, since the Scope's
      // destructor drains and pops it. Only then is the context released below.
      const Scope scope(*this);
      // Nobody is left with a remote-control indicator for a program that went.
      if (!session_.empty() && !closed_->done) close(session_, kSession);
      forget_session();
    }
    g_main_context_unref(context_);
    if (bus_ != nullptr) g_object_unref(bus_);
  }

  // Answers a default PortalSession when the existing session is still usable, and otherwise the
  // result of a new Start. It may wait on a person in each request, and holds the mutex all the
  // while, so a press from another thread waits too.
  cv::expected<PortalSession, PortalError> start(const std::optional<std::string>& restore_token,
                                                 std::stop_token stop) override {
    std::lock_guard lock(mutex_);
    const Scope scope(*this);
    const StopWatch watch(std::move(stop), context_);
    // The Closed mark is tested twice, because portal_answers() dispatches pending signals and may
    // set it in between.
    if (!session_.empty() && !closed_->done && portal_answers(watch) && !closed_->done) return PortalSession{};
    // Comes before connect(), which may release the connection that the old Closed subscription
    // belongs to.
    forget_session();
    if (auto connected = connect(watch); !connected) return cv::unexpected(connected.error());

    auto version = property("version", watch);
    if (!version) return cv::unexpected(version.error());
    auto devices = property("AvailableDeviceTypes", watch);
    if (!devices) return cv::unexpected(devices.error());
    // The property is a bit mask, so other device types beside the keyboard do not matter.
    if ((*devices & kPortalKeyboard) == 0)
      return cv::unexpected(PortalError{PortalRefusal::Missing, "the portal offers no keyboard"});
    // The answers come from the portal as it runs now: a portal started again has another name.
    if (auto owner = portal_owner(watch); !owner) return cv::unexpected(owner.error());

    auto created = request("CreateSession", watch, [&](GVariantBuilder& options, const std::string& token) {
      // The same token names the request and the session. They cannot collide, as the portal keeps
      // the two under different path prefixes.
      g_variant_builder_add(&options, "{sv}", "session_handle_token", string_option(token));
      return g_variant_new("(a{sv})", &options);
    });
    if (!created) return cv::unexpected(created.error());
    if (created->code != 0) return cv::unexpected(refusal(created->code));
    auto session = read_session_handle(created->results.get());
    if (!session) return cv::unexpected(PortalError{PortalRefusal::Failed, session.error()});
    session_ = *session;
    // A new mark for each session: a late Closed from the previous one sets only the old object
    // and cannot end this session.
    closed_ = std::make_shared<Heard>();
    closed_subscription_ = subscribe(bus_, owner_, kSession, "Closed", session_, closed_);

    // Persisting and restore tokens exist from version 2 of the interface; for an older portal the
    // caller's token is held back.
    auto started = select_and_start(*version >= 2 ? restore_token : std::nullopt, *version >= 2, watch);
    if (!started) {
      // The session exists at the portal although choosing devices or starting failed, so it is
      // closed there before it is forgotten here.
      if (!closed_->done) close(session_, kSession);
      forget_session();
      return cv::unexpected(started.error());
    }
    return started;
  }

  // Sends the four events in order and stops at the first failure. A closed session is forgotten,
  // so the caller has to call start() again before keys can be sent.
  cv::expected<void, PortalError> press(const std::array<KeyEvent, 4>& events) override {
    std::lock_guard lock(mutex_);
    const Scope scope(*this);
    if (session_.empty() || closed_->done) {
      forget_session();
      return cv::unexpected(PortalError{PortalRefusal::Closed, {}});
    }
    // If the third event fails (i = 2) after two keys went down, events 0 and 1 each get a
    // release. A release is sent for each earlier down event, even one whose own release already
    // went out. After Closed nothing is released, as there is no session left to send it to.
    for (std::size_t i = 0; i < events.size(); ++i) {
      if (auto sent = notify(events[i]); !sent) {
        if (sent.error().kind == PortalRefusal::Closed) {
          forget_session();
          return cv::unexpected(sent.error());
        }
        // No key stays down behind the user's back.
        for (std::size_t j = 0; j < i; ++j)
          if (events[j].down) (void)notify(KeyEvent{events[j].key, false});
        return cv::unexpected(sent.error());
      }
    }
    return {};
  }

 private:
  // The client's context as the calling thread's default for one call: the signals subscribed
  // during it come there, and what is pending (a Closed, a subscription's data to free) is taken
  // first and last.
  class Scope {
   public:
    // Pushed before the first drain, so that pending signals are dispatched with this context as
    // the thread's default. The destructor goes the other way round: drain, then pop.
    explicit Scope(RemoteDesktopPortal& portal) : context_(portal.context_) {
      g_main_context_push_thread_default(context_);
      drain();
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    ~Scope() {
      drain();
      g_main_context_pop_thread_default(context_);
    }

   private:
    void drain() const {
      while (g_main_context_iteration(context_, FALSE)) {
      }
    }
    GMainContext* context_;
  };

  // Keeps a connection that is still open and replaces a closed one. start() has ended the Closed
  // subscription by now, so no subscription id of the old connection is carried over to the new
  // one.
  cv::expected<void, PortalError> connect(const StopWatch& watch) {
    if (bus_ != nullptr && !g_dbus_connection_is_closed(bus_)) return {};
    if (bus_ != nullptr) g_object_unref(bus_);
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, watch.cancellable(), &error);
    if (bus_ == nullptr) {
      PortalError failure = failure_of(error);
      // Without a session bus there is no portal, so a general failure becomes Missing; a stop
      // stays Stopped.
      if (failure.kind == PortalRefusal::Failed) failure.kind = PortalRefusal::Missing;
      return cv::unexpected(std::move(failure));
    }
    sender_ = request_path_sender(g_dbus_connection_get_unique_name(bus_));
    return {};
  }

  // Blocks until the reply, the timeout or the stop. A floating `arguments` is taken over by the
  // call, and GLib turns a reply of another type than `reply_type` into an error, so callers may
  // unpack the reply by that type.
  cv::expected<Variant, PortalError> call(const char* name, const char* path, const char* interface, const char* method,
                                          GVariant* arguments, const char* reply_type, const StopWatch& watch) {
    GError* error = nullptr;
    Variant reply(g_dbus_connection_call_sync(bus_, name, path, interface, method, arguments,
                                              G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                                              watch.cancellable(), &error));
    if (!reply) return cv::unexpected(failure_of(error));
    return reply;
  }

  cv::expected<std::uint32_t, PortalError> property(const char* name, const StopWatch& watch) {
    auto reply = call(kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
                      g_variant_new("(ss)", kRemoteDesktop, name), "(v)", watch);
    if (!reply) return cv::unexpected(reply.error());
    auto value = read_uint_property(reply->get());
    if (!value) return cv::unexpected(PortalError{PortalRefusal::Failed, value.error()});
    return *value;
  }

  // Whether the portal that made the session still answers. Its answer comes after whatever it
  // sent before (the bus keeps one sender's messages in order), so a Closed it sent has come by
  // then, and the context has it.
  bool portal_answers(const StopWatch& watch) {
    // Sent to the unique name noted when the session was made, not to the well-known one: a portal
    // started again since then has another unique name, and its answer would say nothing about the
    // old session.
    const bool answered =
        call(owner_.c_str(), "/", "org.freedesktop.DBus.Peer", "Ping", nullptr, "()", watch).has_value();
    while (g_main_context_iteration(context_, FALSE)) {
    }
    return answered;
  }

  cv::expected<void, PortalError> portal_owner(const StopWatch& watch) {
    auto reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
                      g_variant_new("(s)", kPortalName), "(s)", watch);
    if (!reply) return cv::unexpected(reply.error());
    const char* owner = nullptr;
    // `&s` lends a pointer into the reply, so the name is copied into owner_ while the reply is
    // still alive.
    g_variant_get(reply->get(), "(&s)", &owner);
    owner_ = owner;
    return {};
  }

  // One portal request: the call with a handle token of our own, then its Response, waited for
  // until the consent limit or the stop (which close the request, and its dialog with it).
  cv::expected<PortalResponse, PortalError> request(
      const char* method, const StopWatch& watch,
      const std::function<GVariant*(GVariantBuilder& options, const std::string& token)>& arguments) {
    // The process id and a counter make each token new. With sender 1_42, process 4321 and the
    // first request, the path expected is
    // /org/freedesktop/portal/desktop/request/1_42/corvantis4321_1.
    const std::string token = "corvantis" + std::to_string(getpid()) + "_" + std::to_string(++requests_);
    std::string path = kRequestPrefix + sender_ + "/" + token;
    auto heard = std::make_shared<Heard>();
    // Subscribed before the call, so that an answer given at once is not missed.
    guint subscription = subscribe(bus_, owner_, kRequest, "Response", path, heard);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", string_option(token));
    // The callback must hand the builder to g_variant_new, which ends it and takes its contents.
    // The reply holds only the request's path; the answer itself comes with the signal.
    auto reply = call(kPortalName, kPortalPath, kRemoteDesktop, method, arguments(options, token), "(o)", watch);
    if (!reply) {
      g_dbus_connection_signal_unsubscribe(bus_, subscription);
      // A stop can cut the call off after the portal made the request: it is at our path then.
      if (watch.stopped()) close(path, kRequest);
      return cv::unexpected(reply.error());
    }
    auto named = read_request_path(reply->get());
    if (!named) {
      g_dbus_connection_signal_unsubscribe(bus_, subscription);
      return cv::unexpected(PortalError{PortalRefusal::Failed, named.error()});
    }
    if (*named != path) {
      // An older portal makes up its own path.
      g_dbus_connection_signal_unsubscribe(bus_, subscription);
      path = *named;
      // The same Heard is used again, so the wait below need not know which of the two paths was
      // heard.
      subscription = subscribe(bus_, owner_, kRequest, "Response", path, heard);
    }

    // The limit counts for each request anew, not for the whole start. The returned value is not
    // needed: heard->done decides, so an answer that arrives together with the timeout still
    // counts.
    iterate_until(context_, options_.consent_limit, [&] { return heard->done || watch.stopped(); });
    g_dbus_connection_signal_unsubscribe(bus_, subscription);
    if (!heard->done) {
      close(path, kRequest);
      return cv::unexpected(PortalError{watch.stopped() ? PortalRefusal::Stopped : PortalRefusal::Unanswered, {}});
    }
    // A code other than 0 is no error at this level; the callers turn it into one with refusal().
    auto response = read_response(heard->parameters.get());
    if (!response) return cv::unexpected(PortalError{PortalRefusal::Failed, response.error()});
    return std::move(*response);
  }

  // Called only for codes other than 0, which stands for success in a portal Response.
  static PortalError refusal(std::uint32_t code) {
    if (code == 1) return {PortalRefusal::Refused, {}};
    if (code == 2) return {PortalRefusal::Dismissed, {}};
    return {PortalRefusal::Failed, "the portal answered " + std::to_string(code)};
  }

  // SelectDevices must come before Start, which brings up the consent. With `tokens` false,
  // neither persist_mode nor a restore token is sent, and none is handed back. On failure the
  // session is left open for start() to close.
  cv::expected<PortalSession, PortalError> select_and_start(const std::optional<std::string>& restore_token,
                                                            bool tokens, const StopWatch& watch) {
    auto selected = request("SelectDevices", watch, [&](GVariantBuilder& options, const std::string&) {
      g_variant_builder_add(&options, "{sv}", "types", g_variant_new_uint32(kPortalKeyboard));
      if (tokens) {
        g_variant_builder_add(&options, "{sv}", "persist_mode", g_variant_new_uint32(kPersistUntilRevoked));
        if (restore_token) g_variant_builder_add(&options, "{sv}", "restore_token", string_option(*restore_token));
      }
      return g_variant_new("(oa{sv})", session_.c_str(), &options);
    });
    if (!selected) return cv::unexpected(selected.error());
    if (selected->code != 0) return cv::unexpected(refusal(selected->code));

    auto started = request("Start", watch, [&](GVariantBuilder& options, const std::string&) {
      return g_variant_new("(osa{sv})", session_.c_str(), "", &options);
    });
    if (!started) return cv::unexpected(started.error());
    if (started->code != 0) return cv::unexpected(refusal(started->code));
    auto granted = read_start_results(started->results.get());
    if (!granted) return cv::unexpected(PortalError{PortalRefusal::Failed, granted.error()});
    // The user may grant less than was asked for, and a session without a keyboard is of no use
    // here.
    if ((granted->devices & kPortalKeyboard) == 0) return cv::unexpected(PortalError{PortalRefusal::NoKeyboard, {}});
    return PortalSession{true, tokens ? granted->restore_token : std::nullopt};
  }

  // The last argument is the key's state, 1 for pressed and 0 for released. No cancellable is
  // passed, so a stop cannot cut off a key event under way; only the call timeout ends it.
  cv::expected<void, PortalError> notify(const KeyEvent& event) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    GError* error = nullptr;
    Variant reply(
        g_dbus_connection_call_sync(bus_, kPortalName, kPortalPath, kRemoteDesktop, "NotifyKeyboardKeysym",
                                    g_variant_new("(oa{sv}iu)", session_.c_str(), &options,
                                                  static_cast<gint32>(x_keysym(event.key)), event.down ? 1u : 0u),
                                    nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error));
    if (reply) return {};
    // The portal answers for a session it no longer has, or one it never let type, with AccessDenied.
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED)) {
      g_error_free(error);
      return cv::unexpected(PortalError{PortalRefusal::Closed, {}});
    }
    return cv::unexpected(failure_of(error));
  }

  // Works for requests and sessions alike, as both interfaces have a Close method without
  // arguments. Errors are dropped, since the object may be gone already. It takes no cancellable
  // because it often runs after a stop, when a cancelled one would end the call at once.
  void close(const std::string& path, const char* interface) {
    if (bus_ == nullptr) return;
    GVariant* closed = g_dbus_connection_call_sync(bus_, kPortalName, path.c_str(), interface, "Close", nullptr,
                                                   nullptr, G_DBUS_CALL_FLAGS_NONE, kCleanupTimeoutMs, nullptr,
                                                   nullptr);
    if (closed != nullptr) g_variant_unref(closed);
  }

  // Clears only this side; a caller that wants the session ended at the portal calls close()
  // first, while session_ still holds the path. It can be repeated, and does not touch the bus
  // when there is no subscription, as before the first connect.
  void forget_session() {
    if (closed_subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_, closed_subscription_);
    closed_subscription_ = 0;
    session_.clear();
  }

  const RemoteDesktopOptions options_;
  std::mutex mutex_;  // one call at a time, on whichever thread of the pool makes it
  // Owned, and iterated only under mutex_, so its callbacks run on the thread that holds the lock.
  GMainContext* context_;
  GDBusConnection* bus_ = nullptr;
  std::string sender_;  // this connection, as request paths name it
  std::string owner_;   // the portal's unique name, the only sender its signals are taken from
  std::string session_;
  std::shared_ptr<Heard> closed_;
  guint closed_subscription_ = 0;
  unsigned requests_ = 0;
};

}  // namespace

// Creates no bus traffic; the connection is made by the first start().
std::unique_ptr<PortalKeys> make_remote_desktop_portal(RemoteDesktopOptions options) {
  return std::make_unique<RemoteDesktopPortal>(options);
}

cv::expected<std::string, std::string> read_request_path(GVariant* reply) {
  // The type is checked first, because g_variant_get demands a value that fits its format string.
  if (reply == nullptr || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(o)")))
    return cv::unexpected(std::string("the portal answered a request with something other than its path"));
  const char* path = nullptr;
  g_variant_get(reply, "(&o)", &path);
  // The path is later subscribed to and may be sent a Close, so it has to lie among the portal's
  // request objects.
  if (!std::string_view(path).starts_with(kRequestPrefix))
    return cv::unexpected(std::string("the portal named a request outside its request objects"));
  return std::string(path);
}

cv::expected<PortalResponse, std::string> read_response(GVariant* parameters) {
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})")))
    return cv::unexpected(std::string("the portal's answer is not a code with results"));
  PortalResponse response;
  GVariant* results = nullptr;
  // `@a{sv}` hands out a new reference to the dictionary, which the response then owns.
  g_variant_get(parameters, "(u@a{sv})", &response.code, &results);
  response.results.reset(results);
  return response;
}

cv::expected<std::string, std::string> read_session_handle(GVariant* results) {
  if (results == nullptr || !g_variant_is_of_type(results, G_VARIANT_TYPE_VARDICT))
    return cv::unexpected(std::string("the portal's results are not a dictionary"));
  // Looked up without an expected type, so that a handle of the wrong type gets its own message
  // instead of passing for a missing one.
  Variant handle(g_variant_lookup_value(results, "session_handle", nullptr));
  if (!handle) return cv::unexpected(std::string("the portal made no session"));
  if (!g_variant_is_of_type(handle.get(), G_VARIANT_TYPE_STRING) &&
      !g_variant_is_of_type(handle.get(), G_VARIANT_TYPE_OBJECT_PATH))
    return cv::unexpected(std::string("the portal's session is not named by a path"));
  const char* path = g_variant_get_string(handle.get(), nullptr);
  // A handle sent as a plain string may hold anything, while the later calls pack it as an object
  // path, which must be well formed.
  if (!g_variant_is_object_path(path) ||
      !std::string_view(path).starts_with("/org/freedesktop/portal/desktop/session/"))
    return cv::unexpected(std::string("the portal named a session outside its session objects"));
  return std::string(path);
}

// The devices are required and the restore token is optional, but a token that is present and
// malformed fails the whole result.
cv::expected<StartResults, std::string> read_start_results(GVariant* results) {
  if (results == nullptr || !g_variant_is_of_type(results, G_VARIANT_TYPE_VARDICT))
    return cv::unexpected(std::string("the portal's results are not a dictionary"));
  StartResults started;
  Variant devices(g_variant_lookup_value(results, "devices", nullptr));
  if (!devices || !g_variant_is_of_type(devices.get(), G_VARIANT_TYPE_UINT32))
    return cv::unexpected(std::string("the portal did not say which devices it gave"));
  started.devices = g_variant_get_uint32(devices.get());
  if (Variant token{g_variant_lookup_value(results, "restore_token", nullptr)}) {
    if (!g_variant_is_of_type(token.get(), G_VARIANT_TYPE_STRING))
      return cv::unexpected(std::string("the portal's restore token is not a text"));
    gsize length = 0;
    const char* text = g_variant_get_string(token.get(), &length);
    // The accepted length runs from 1 to kRestoreTokenLimit bytes, both included.
    if (length == 0 || length > kRestoreTokenLimit)
      return cv::unexpected(std::string("the portal's restore token is empty or too long"));
    started.restore_token.emplace(text, length);
  }
  return started;
}

cv::expected<std::uint32_t, std::string> read_uint_property(GVariant* reply) {
  if (reply == nullptr || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(v)")))
    return cv::unexpected(std::string("the portal's property answer is not a value"));
  GVariant* boxed = nullptr;
  // Takes the value out of its variant box as a new reference, released by `value` on each return.
  g_variant_get(reply, "(v)", &boxed);
  const Variant value(boxed);
  if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT32))
    return cv::unexpected(std::string("the portal's property is not a number"));
  return g_variant_get_uint32(value.get());
}

// Turns ":1.42" into "1_42", the form request paths use. A name without the leading colon, or with
// characters other than ASCII letters, digits and dots after it, gives an empty text.
std::string request_path_sender(std::string_view unique_name) {
  if (unique_name.size() < 2 || unique_name.front() != ':') return {};
  std::string sender(unique_name.substr(1));
  for (char& c : sender) {
    if (c == '.') c = '_';
    else if (!g_ascii_isalnum(c)) return {};
  }
  return sender;
}

}  // namespace cv::platform::linux_desktop
