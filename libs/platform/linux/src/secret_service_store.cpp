/*
 * Keeps credentials in the desktop keyring by talking to the Secret Service over the session bus.
 * The store only hands out entries; each get, set or remove of an entry runs a Conversation of its
 * own, which connects, makes blocking calls, waits for prompts and cleans up in its destructor.
 * connect() must come first, and open_session() before a secret is sealed or asked for. A stop
 * request cancels the call under way or ends the wait for a prompt. Failures come back as
 * CredentialError, with a kind that tells a locked or dismissed keyring from one that is
 * unavailable.
 */
#include "cv/platform/linux/secret_service_store.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "cv/platform/linux/gvariant.hpp"
#include "cv/platform/linux/secret_service_session.hpp"
#include "main_context_wait.hpp"

namespace cv::platform::linux_desktop {
namespace {

using Kind = CredentialError::Kind;

constexpr const char* kBusName = "org.freedesktop.secrets";
constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kServiceInterface = "org.freedesktop.Secret.Service";
constexpr const char* kSessionInterface = "org.freedesktop.Secret.Session";
constexpr const char* kCollectionInterface = "org.freedesktop.Secret.Collection";
constexpr const char* kItemInterface = "org.freedesktop.Secret.Item";
constexpr const char* kPromptInterface = "org.freedesktop.Secret.Prompt";
// The service's way of saying "none": no prompt is needed, or no such object exists yet.
constexpr const char* kNoObject = "/";
// Items keep the schema attribute other Secret Service clients write and
// read, so entries stored before stay found.
constexpr const char* kSchemaName = "com.corvantis.Credential";
// Limits one D-Bus call. Waiting for the user's answer to a prompt is limited by prompt_limit
// instead, as that answer comes as a signal and not as a reply.
constexpr int kCallTimeoutMs = 25'000;
// Closing what is left (a prompt, the session) must not wait long.
constexpr int kCleanupTimeoutMs = 2'000;

// Also returned when an unlock or a new collection ends without the object that was asked for.
const CredentialError kDismissed{Kind::cancelled, "the keyring was not unlocked: its prompt was dismissed"};
// Given both for a call that was cancelled and for a prompt wait that was stopped.
const CredentialError kStopped{Kind::locked, "the keyring stayed locked: the program stopped waiting for it"};

// The failure a call's error stands for; `remote_name` gets the service's own
// error name, when it sent one.
CredentialError failure_of(GError* error, std::string* remote_name_out = nullptr) {
  // Takes ownership of the error and frees it on each path that has one.
  if (error == nullptr) return CredentialError("credential store failure");
  // The name must be read before the strip below, since GDBus may have to find it in the message.
  // "GDBus.Error:some.Name: text" gives some.Name here and leaves "text" afterwards.
  gchar* remote = g_dbus_error_get_remote_error(error);
  const std::string remote_name = remote != nullptr ? remote : "";
  g_free(remote);
  if (remote_name_out != nullptr) *remote_name_out = remote_name;
  g_dbus_error_strip_remote_error(error);
  std::string text = error->message != nullptr ? error->message : "credential store failure";
  Kind kind = Kind::failed;
  // The only cancellable used here is the one the stop request cancels, so a cancelled call means
  // that the caller stopped.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    g_error_free(error);
    return kStopped;
  }
  if (remote_name == "org.freedesktop.Secret.Error.IsLocked") kind = Kind::locked;
  // These codes mean that nothing owns the service's name and nothing could be started to own it,
  // which is different from a service that answered with a failure.
  if (error->domain == G_DBUS_ERROR &&
      (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
       error->code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND || error->code == G_DBUS_ERROR_SPAWN_EXEC_FAILED))
    kind = Kind::unavailable;
  g_error_free(error);
  return {kind, std::move(text)};
}

// Whole minutes are named as such and the rest in seconds: 120000 ms is "2 minutes", 90000 ms is
// "90 seconds". Fractions are cut off, so 1500 ms is "1 second".
std::string described(std::chrono::milliseconds limit) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
  if (seconds >= 60 && seconds % 60 == 0)
    return std::to_string(seconds / 60) + (seconds == 60 ? " minute" : " minutes");
  return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

// Copies the paths out, so they stay valid after the reply they came from is released.
std::vector<std::string> paths_of(GVariant* array) {
  std::vector<std::string> paths;
  GVariantIter iter;
  g_variant_iter_init(&iter, array);
  const char* path = nullptr;
  while (g_variant_iter_next(&iter, "&o", &path)) paths.emplace_back(path);
  return paths;
}

// The result is floating and is taken over by the "@ao" it is passed to. The type is given up
// front, so an empty list still makes a valid array.
GVariant* object_list(const std::vector<std::string>& paths) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("ao"));
  for (const auto& path : paths) g_variant_builder_add(&builder, "o", path.c_str());
  return g_variant_builder_end(&builder);
}

// What a prompt's Completed signal said; shared with the subscription, which
// may outlive the wait by a dispatch.
struct PromptAnswer {
  // Set by the first Completed signal, even an unreadable one; until then the other two fields
  // mean nothing.
  bool done = false;
  bool dismissed = false;
  Variant result;
};

// One conversation with the service, on the calling thread. A main context of
// its own receives the prompts' signals; the caller's stop cancels the call
// under way and ends a prompt wait.
class Conversation {
 public:
  // Must be constructed and destroyed on the same thread, as the context is pushed here and popped
  // in the destructor.
  Conversation(std::stop_token stop, std::chrono::milliseconds prompt_limit)
      : stop_(std::move(stop)),
        prompt_limit_(prompt_limit),
        context_(g_main_context_new()),
        cancellable_(g_cancellable_new()) {
    // The callback runs on whichever thread asks for the stop, or right here if the stop was
    // already requested, so the context and the cancellable have to exist first. Cancelling ends a
    // blocking call; the wakeup is for the prompt wait, which has no cancellable and must look at
    // the stop token again.
    on_stop_.emplace(stop_, [this] {
      g_cancellable_cancel(cancellable_);
      g_main_context_wakeup(context_);
    });
    // GDBus delivers a signal in the context that was the thread's default at the time of
    // subscribing, so this must precede prompt().
    g_main_context_push_thread_default(context_);
  }

  Conversation(const Conversation&) = delete;
  Conversation& operator=(const Conversation&) = delete;

  ~Conversation() {
    // Removing the callback also waits for one that is running on another thread, so it cannot
    // touch the context or the cancellable after they are released below.
    on_stop_.reset();  // a stop asked from here on finds nothing to cancel
    // The path is empty if no session was opened, as in remove(). The call takes no cancellable,
    // because after a stop ours is already cancelled and would keep the session from being closed.
    if (connection_ != nullptr && !session_.path.empty()) {
      GVariant* closed = g_dbus_connection_call_sync(connection_, kBusName, session_.path.c_str(), kSessionInterface,
                                                     "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                     kCleanupTimeoutMs, nullptr, nullptr);
      if (closed != nullptr) g_variant_unref(closed);
    }
    // GDBus hands a subscription's data to its destroy function in an idle of the subscriber's
    // context; one never dispatched leaks that data (48 bytes per prompt). Nothing else is
    // pending here by now, so this returns at once.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    // Undoes the constructor's push, and must happen before our reference to the context is
    // dropped.
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
    g_object_unref(cancellable_);
    // The session bus connection is shared within the process, so only our reference is given up
    // and the connection is not closed.
    if (connection_ != nullptr) g_object_unref(connection_);
  }

  // Must succeed before any other method that talks to the service, since they use connection_
  // unchecked.
  cv::expected<void, CredentialError> connect() {
    GError* error = nullptr;
    connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable_, &error);
    if (connection_ == nullptr) {
      CredentialError failure = failure_of(error);
      // Without a bus there is no keyring to reach, so a general failure counts as unavailable. A
      // stop keeps its own kind.
      if (failure.kind == Kind::failed) failure.kind = Kind::unavailable;
      return cv::unexpected(std::move(failure));
    }
    return {};
  }

  cv::expected<Variant, CredentialError> call(const std::string& path, const char* interface, const char* method,
                                              GVariant* arguments, const char* reply_type,
                                              std::string* remote_error = nullptr) {
    // Floating arguments are consumed by the call, so callers do not release them. A reply of
    // another type than reply_type is turned into an error, which lets callers unpack a successful
    // reply without checking it again. remote_error is written only on failure.
    GError* error = nullptr;
    Variant reply(g_dbus_connection_call_sync(connection_, kBusName, path.c_str(), interface, method, arguments,
                                              G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                                              cancellable_, &error));
    if (!reply) return cv::unexpected(failure_of(error, remote_error));
    return reply;
  }

  // A session whose secrets are sealed; a service that cannot agree a key
  // gets a plain one, as other clients of it do.
  cv::expected<void, CredentialError> open_session() {
    // The exchange lives only for this method; once the key is derived, the exponent is no longer
    // needed.
    const DhKeyExchange exchange;
    const auto mine = exchange.public_key();
    GVariant* input = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, mine.data(), mine.size(), 1);
    std::string refusal;
    auto opened = call(kServicePath, kServiceInterface, "OpenSession",
                       g_variant_new("(sv)", std::string(kSecretAlgorithmDh).c_str(), input), "(vo)", &refusal);
    if (opened) {
      Variant output;
      const char* path = nullptr;
      GVariant* boxed = nullptr;
      // path is borrowed from the reply and is copied below, while boxed is a reference that
      // output takes over.
      g_variant_get(opened->get(), "(v&o)", &boxed, &path);
      output.reset(boxed);
      // The output is a variant inside the reply, so the reply type checked by call() says nothing
      // about what it holds.
      if (!g_variant_is_of_type(output.get(), G_VARIANT_TYPE_BYTESTRING))
        return cv::unexpected(CredentialError("the keyring sent a malformed session key"));
      gsize size = 0;
      const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(output.get(), &size, 1));
      // Stored before the key is derived: the service already has the session open, and the
      // destructor can close it only if it knows the path, even when derive() fails.
      session_.path = path;
      auto key = exchange.derive(std::span<const std::uint8_t>(data, size));
      if (!key) return cv::unexpected(CredentialError(std::move(key.error())));
      session_.key = *key;
      return {};
    }
    // Only this refusal leads to the plain session; any other error, a stop or a timeout included,
    // ends the attempt.
    if (refusal != "org.freedesktop.DBus.Error.NotSupported") return cv::unexpected(std::move(opened.error()));
    auto plain = call(kServicePath, kServiceInterface, "OpenSession",
                      g_variant_new("(sv)", std::string(kSecretAlgorithmPlain).c_str(), g_variant_new_string("")),
                      "(vo)");
    if (!plain) return cv::unexpected(std::move(plain.error()));
    const char* path = nullptr;
    GVariant* boxed = nullptr;
    g_variant_get(plain->get(), "(v&o)", &boxed, &path);
    // A plain session has no use for the output. session_.key stays empty, which makes sealing and
    // opening pass the bytes through.
    g_variant_unref(boxed);
    session_.path = path;
    return {};
  }

  // Holds a usable path only after open_session() has succeeded.
  const SecretSession& session() const { return session_; }

  // The items with the entry's attributes: those open now and those locked.
  cv::expected<std::pair<std::vector<std::string>, std::vector<std::string>>, CredentialError> search(
      const std::string& service, const std::string& user) {
    // Matches on service and user alone; the schema attribute that set() writes plays no part. No
    // session is needed for this, only the connection.
    GVariantBuilder attributes;
    g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&attributes, "{ss}", "service", service.c_str());
    g_variant_builder_add(&attributes, "{ss}", "user", user.c_str());
    auto found = call(kServicePath, kServiceInterface, "SearchItems", g_variant_new("(a{ss})", &attributes), "(aoao)");
    if (!found) return cv::unexpected(std::move(found.error()));
    Variant unlocked(g_variant_get_child_value(found->get(), 0));
    Variant locked(g_variant_get_child_value(found->get(), 1));
    return std::pair(paths_of(unlocked.get()), paths_of(locked.get()));
  }

  // Unlocks the objects through the desktop's prompt where one is needed:
  // the objects that are open afterwards.
  cv::expected<std::vector<std::string>, CredentialError> unlock(const std::vector<std::string>& objects) {
    // Objects that need no prompt are listed in the reply itself. The others come with the
    // prompt's result, so the list is complete only after both parts.
    auto answered = call(kServicePath, kServiceInterface, "Unlock", g_variant_new("(@ao)", object_list(objects)),
                         "(aoo)");
    if (!answered) return cv::unexpected(std::move(answered.error()));
    Variant open_now(g_variant_get_child_value(answered->get(), 0));
    std::vector<std::string> unlocked = paths_of(open_now.get());
    const char* prompt_path = nullptr;
    g_variant_get_child(answered->get(), 1, "&o", &prompt_path);
    if (std::string_view(prompt_path) == kNoObject) return unlocked;
    auto result = prompt(prompt_path);
    if (!result) return cv::unexpected(std::move(result.error()));
    // A result of another type adds nothing. Callers therefore have to look for their object in
    // the list and not take success alone as proof that it is open.
    if (g_variant_is_of_type(result->get(), G_VARIANT_TYPE("ao"))) {
      for (auto& path : paths_of(result->get())) unlocked.push_back(std::move(path));
    }
    return unlocked;
  }

  // Shows the prompt and waits for its answer: its result, `cancelled` when
  // the user dismissed it, `locked` (with the prompt closed) when the caller
  // stopped or nobody answered in time.
  cv::expected<Variant, CredentialError> prompt(const std::string& path) {
    // Held twice: by this method and by the copy given to the subscription, which frees its copy
    // in the destroy function. Neither depends on the other still being there.
    auto answer = std::make_shared<PromptAnswer>();
    // Subscribes before the prompt is shown, or an answer that came at once would be missed.
    const guint subscription = g_dbus_connection_signal_subscribe(
        connection_, kBusName, kPromptInterface, "Completed", path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
           gpointer data) {
          auto& got = **static_cast<std::shared_ptr<PromptAnswer>*>(data);
          // The first answer counts; a repeated signal must not replace it.
          if (got.done) return;
          got.done = true;
          if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bv)"))) {
            got.dismissed = true;  // an answer nobody can read unlocked nothing
            return;
          }
          gboolean dismissed = FALSE;
          GVariant* result = nullptr;
          g_variant_get(parameters, "(bv)", &dismissed, &result);
          got.dismissed = dismissed != FALSE;
          got.result.reset(result);
        },
        new std::shared_ptr<PromptAnswer>(answer),
        [](gpointer data) { delete static_cast<std::shared_ptr<PromptAnswer>*>(data); });

    // This call does not run our context, so a signal that arrives meanwhile stays queued there
    // until the wait below dispatches it.
    auto shown = call(path, kPromptInterface, "Prompt", g_variant_new("(s)", ""), "()");
    // Skipped if the prompt could not be shown. The callback above runs inside this wait, on this
    // thread, so the answer needs no lock.
    const bool timed_out = shown && iterate_until(context_, prompt_limit_,
                                                  [&] { return answer->done || stop_.stop_requested(); });
    // Comes before all the returns below, so that no path leaves the subscription behind.
    g_dbus_connection_signal_unsubscribe(connection_, subscription);
    if (!shown) return cv::unexpected(std::move(shown.error()));

    // Reached on a stop or a timeout. An answer that arrived together with a stop still counts.
    // Dismiss is sent without our cancellable, which a stop has already cancelled, and with the
    // short time limit.
    if (!answer->done) {
      // Nobody may be left facing a prompt whose answer no one waits for.
      GVariant* closed = g_dbus_connection_call_sync(connection_, kBusName, path.c_str(), kPromptInterface, "Dismiss",
                                                     nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, kCleanupTimeoutMs,
                                                     nullptr, nullptr);
      if (closed != nullptr) g_variant_unref(closed);
      // Tells the two cases apart: a stop by the caller, or a limit that ran out and is named in
      // the message.
      if (!timed_out) return cv::unexpected(kStopped);
      return cv::unexpected(CredentialError(
          Kind::locked,
          "the keyring stayed locked: its unlock prompt was not answered within " + described(prompt_limit_)));
    }
    if (answer->dismissed) return cv::unexpected(kDismissed);
    return std::move(answer->result);
  }

 private:
  std::stop_token stop_;
  std::chrono::milliseconds prompt_limit_;
  GMainContext* context_;
  GCancellable* cancellable_;
  // Null until connect() succeeds; the destructor checks for that.
  GDBusConnection* connection_ = nullptr;
  SecretSession session_;
  // Optional so that the destructor can remove the callback first, ahead of the members the
  // callback uses.
  std::optional<std::stop_callback<std::function<void()>>> on_stop_;
};

// Holds just the names and options. As each operation starts its own conversation, no connection,
// session or unlocked state is carried from one to the next.
class SecretServiceEntry : public CredentialEntry {
 public:
  SecretServiceEntry(std::string service, std::string user, std::stop_token stop, SecretServiceOptions options)
      : service_(std::move(service)), user_(std::move(user)), stop_(std::move(stop)), options_(options) {}

  cv::expected<std::optional<std::string>, CredentialError> get() override {
    Conversation talk(stop_, options_.prompt_limit);
    if (auto ready = start(talk); !ready) return cv::unexpected(std::move(ready.error()));
    auto found = talk.search(service_, user_);
    if (!found) return cv::unexpected(std::move(found.error()));
    auto& [open_items, locked_items] = *found;
    // No entry is a normal result, an empty optional, and not an error.
    if (open_items.empty() && locked_items.empty()) return std::optional<std::string>();
    std::string item;
    // An open match is preferred, since it needs no prompt. If several items match, only the first
    // is read.
    if (!open_items.empty()) {
      item = open_items.front();
    } else {
      // Asks for one locked item only, the one that will be read.
      auto unlocked = talk.unlock({locked_items.front()});
      if (!unlocked) return cv::unexpected(std::move(unlocked.error()));
      if (unlocked->empty()) return cv::unexpected(kDismissed);
      item = unlocked->front();
    }
    // The session's path tells the service which key to seal the secret with, so start() must have
    // run.
    auto secrets = talk.call(kServicePath, kServiceInterface, "GetSecrets",
                             g_variant_new("(@aoo)", object_list({item}), talk.session().path.c_str()),
                             "(a{o(oayays)})");
    if (!secrets) return cv::unexpected(std::move(secrets.error()));
    auto secret = talk.session().secret_of(secrets->get(), item);
    if (!secret) return cv::unexpected(CredentialError(std::move(secret.error())));
    // The item was found above, so a missing secret is an error here; passing on the empty
    // optional would claim that there is no entry.
    if (!*secret) return cv::unexpected(CredentialError("the keyring gave no secret for the entry"));
    return secret;
  }

  cv::expected<void, CredentialError> set(std::string_view secret) override {
    Conversation talk(stop_, options_.prompt_limit);
    if (auto ready = start(talk); !ready) return cv::unexpected(std::move(ready.error()));
    // An entry is written to the default collection, which may first have to be created, and that
    // collection must be open before an item can be put into it.
    auto collection = default_collection(talk);
    if (!collection) return cv::unexpected(std::move(collection.error()));
    auto unlocked = talk.unlock({*collection});
    if (!unlocked) return cv::unexpected(std::move(unlocked.error()));
    // Success of unlock() does not show that this collection is open, so it is looked up in the
    // returned list.
    if (std::find(unlocked->begin(), unlocked->end(), *collection) == unlocked->end())
      return cv::unexpected(kDismissed);

    // service and user must be the same attributes search() asks for, or the stored entry would
    // not be found again.
    GVariantBuilder attributes;
    g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&attributes, "{ss}", "service", service_.c_str());
    g_variant_builder_add(&attributes, "{ss}", "user", user_.c_str());
    g_variant_builder_add(&attributes, "{ss}", "xdg:schema", kSchemaName);
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    // What keyring programs show for the item: service "mail" and user "ann" give "mail ann".
    const std::string label = service_ + " " + user_;
    g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Label",
                          g_variant_new_string(label.c_str()));
    g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Attributes",
                          g_variant_builder_end(&attributes));
    // The final TRUE asks the service to replace an item with the same attributes, so setting
    // twice does not leave two entries. Both the builder and the sealed secret are consumed by
    // g_variant_new.
    auto created = talk.call(*collection, kCollectionInterface, "CreateItem",
                             g_variant_new("(a{sv}@(oayays)b)", &properties, talk.session().seal(secret), TRUE),
                             "(oo)");
    if (!created) return cv::unexpected(std::move(created.error()));
    const char* item = nullptr;
    const char* prompt_path = nullptr;
    g_variant_get(created->get(), "(&o&o)", &item, &prompt_path);
    // No item but a prompt means that the item is made only once the prompt is answered. Its
    // result is not needed, only that it was not dismissed or left unanswered.
    if (std::string_view(item) == kNoObject && std::string_view(prompt_path) != kNoObject) {
      auto result = talk.prompt(prompt_path);
      if (!result) return cv::unexpected(std::move(result.error()));
    }
    return {};
  }

  cv::expected<bool, CredentialError> remove() override {
    Conversation talk(stop_, options_.prompt_limit);
    // Only connects: no secret travels here, so no session is opened.
    if (auto connected = talk.connect(); !connected) return cv::unexpected(std::move(connected.error()));
    auto found = talk.search(service_, user_);
    if (!found) return cv::unexpected(std::move(found.error()));
    auto items = std::move(found->first);
    // Open and locked matches are both deleted, so duplicates do not keep the entry alive.
    items.insert(items.end(), found->second.begin(), found->second.end());
    // Ends at the first failure. Items deleted before it stay deleted, and another call finds just
    // the remaining ones.
    for (const auto& item : items) {
      auto deleted = talk.call(item, kItemInterface, "Delete", nullptr, "(o)");
      if (!deleted) return cv::unexpected(std::move(deleted.error()));
      const char* prompt_path = nullptr;
      g_variant_get(deleted->get(), "(&o)", &prompt_path);
      if (std::string_view(prompt_path) != kNoObject) {
        auto result = talk.prompt(prompt_path);
        if (!result) return cv::unexpected(std::move(result.error()));
      }
    }
    // False means that nothing matched.
    return !items.empty();
  }

 private:
  // The common beginning of get() and set(), in the order they need: the session is opened over
  // the connection.
  static cv::expected<void, CredentialError> start(Conversation& talk) {
    if (auto connected = talk.connect(); !connected) return connected;
    return talk.open_session();
  }

  // The collection the "default" alias names, made (through the service's
  // prompt) on a desktop that has none yet.
  static cv::expected<std::string, CredentialError> default_collection(Conversation& talk) {
    auto alias = talk.call(kServicePath, kServiceInterface, "ReadAlias", g_variant_new("(s)", "default"), "(o)");
    if (!alias) return cv::unexpected(std::move(alias.error()));
    const char* path = nullptr;
    g_variant_get(alias->get(), "(&o)", &path);
    // "/" means that the alias is not set, and only then is a collection created.
    if (std::string_view(path) != kNoObject) return std::string(path);

    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Collection.Label",
                          g_variant_new_string("Default keyring"));
    // Passing "default" as the alias makes the service point it at the new collection, so the next
    // ReadAlias finds it.
    auto created = talk.call(kServicePath, kServiceInterface, "CreateCollection",
                             g_variant_new("(a{sv}s)", &properties, "default"), "(oo)");
    if (!created) return cv::unexpected(std::move(created.error()));
    const char* collection = nullptr;
    const char* prompt_path = nullptr;
    g_variant_get(created->get(), "(&o&o)", &collection, &prompt_path);
    // A path here means that the collection was made at once; otherwise its path comes as the
    // prompt's result.
    if (std::string_view(collection) != kNoObject) return std::string(collection);
    auto result = talk.prompt(prompt_path);
    if (!result) return cv::unexpected(std::move(result.error()));
    // The prompt's result can hold any type, so it is checked before it is read as a path. Without
    // a usable path there is no collection to write to.
    if (!g_variant_is_of_type(result->get(), G_VARIANT_TYPE_OBJECT_PATH) ||
        std::string_view(g_variant_get_string(result->get(), nullptr)) == kNoObject)
      return cv::unexpected(kDismissed);
    return std::string(g_variant_get_string(result->get(), nullptr));
  }

  std::string service_;
  std::string user_;
  // Given to each conversation, so a stop requested once also ends the entry's later operations.
  std::stop_token stop_;
  SecretServiceOptions options_;
};

class SecretServiceStore : public CredentialStore {
 public:
  explicit SecretServiceStore(SecretServiceOptions options) : options_(options) {}

  // Contacts nothing, so a missing or locked keyring shows only when the entry is used. The names
  // are copied because the entry may outlive the views.
  cv::expected<std::unique_ptr<CredentialEntry>, CredentialError> open(std::string_view service, std::string_view user,
                                                                       std::stop_token stop) override {
    return std::unique_ptr<CredentialEntry>(
        std::make_unique<SecretServiceEntry>(std::string(service), std::string(user), std::move(stop), options_));
  }

 private:
  SecretServiceOptions options_;
};

}  // namespace

// Makes the store without touching the bus; the options are handed on to each entry it opens.
std::unique_ptr<CredentialStore> make_secret_service_store(SecretServiceOptions options) {
  return std::make_unique<SecretServiceStore>(options);
}

}  // namespace cv::platform::linux_desktop
