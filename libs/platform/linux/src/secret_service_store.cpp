#include "cv/platform/linux/secret_service_store.hpp"

#include <libsecret/secret.h>

#include <string>

namespace cv::platform::linux {
namespace {

using Kind = CredentialError::Kind;

const SecretSchema* schema() {
  static const SecretSchema value = {
      "com.corvantis.Credential",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"user", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &value;
}

template <class T>
struct GObjectUnref {
  void operator()(T* object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref<T>>;

struct ItemList {
  GList* items = nullptr;
  ItemList() = default;
  ItemList(const ItemList&) = delete;
  ItemList& operator=(const ItemList&) = delete;
  ~ItemList() { g_list_free_full(items, g_object_unref); }
};

// What a failed call of libsecret's says: a missing service is no store.
// libsecret 0.20 does not end a call whose prompt wait is cancelled (its task
// is never completed), so a call waits for its prompt as long as it is up.
struct CallFailure {
  GCancellable* cancellable() const { return nullptr; }

  CredentialError failure(GError* error) const {
    std::string text = error != nullptr && error->message != nullptr ? error->message : "credential store failure";
    const bool no_service =
        error != nullptr && error->domain == G_DBUS_ERROR &&
        (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
         error->code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND || error->code == G_DBUS_ERROR_SPAWN_EXEC_FAILED);
    if (error != nullptr) g_error_free(error);
    if (no_service) return {Kind::unavailable, std::move(text)};
    return {Kind::failed, std::move(text)};
  }
};

const CredentialError kDismissed{Kind::cancelled, "the keyring was not unlocked: its prompt was dismissed"};

class SecretServiceEntry : public CredentialEntry {
 public:
  SecretServiceEntry(std::string service, std::string user) : service_(std::move(service)), user_(std::move(user)) {}

  cv::expected<std::optional<std::string>, CredentialError> get() override {
    const CallFailure call;
    auto service = connect(call);
    if (!service) return cv::unexpected(std::move(service.error()));
    auto found = search(call, service->get(), SECRET_SEARCH_LOAD_SECRETS);
    if (!found) return cv::unexpected(std::move(found.error()));
    if ((*found)->items == nullptr) return std::optional<std::string>();
    auto* item = static_cast<SecretItem*>((*found)->items->data);
    SecretValue* value = secret_item_get_secret(item);
    if (value == nullptr) return cv::unexpected(CredentialError("the keyring gave no secret for the entry"));
    const char* text = secret_value_get_text(value);
    std::optional<std::string> secret = text != nullptr ? std::optional<std::string>(text) : std::nullopt;
    secret_value_unref(value);
    if (!secret) return cv::unexpected(CredentialError("the entry's secret is not text"));
    return secret;
  }

  cv::expected<void, CredentialError> set(std::string_view secret) override {
    const CallFailure call;
    auto service = connect(call);
    if (!service) return cv::unexpected(std::move(service.error()));
    GError* error = nullptr;
    GObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
        service->get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, call.cancellable(), &error));
    if (error != nullptr) return cv::unexpected(call.failure(error));
    if (collection && secret_collection_get_locked(collection.get())) {
      GList* objects = g_list_append(nullptr, collection.get());
      ItemList unlocked;
      secret_service_unlock_sync(service->get(), objects, call.cancellable(), &unlocked.items, &error);
      g_list_free(objects);
      if (error != nullptr) return cv::unexpected(call.failure(error));
      if (unlocked.items == nullptr) return cv::unexpected(kDismissed);
    }
    const std::string text(secret);
    const std::string label = service_ + " " + user_;
    gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), text.c_str(),
                                                 call.cancellable(), &error, "service", service_.c_str(), "user",
                                                 user_.c_str(), nullptr);
    if (error != nullptr) return cv::unexpected(call.failure(error));
    if (stored == FALSE) return cv::unexpected(kDismissed);
    return {};
  }

  cv::expected<bool, CredentialError> remove() override {
    const CallFailure call;
    auto service = connect(call);
    if (!service) return cv::unexpected(std::move(service.error()));
    auto found = search(call, service->get(), SECRET_SEARCH_ALL);
    if (!found) return cv::unexpected(std::move(found.error()));
    bool removed = false;
    for (GList* at = (*found)->items; at != nullptr; at = at->next) {
      GError* error = nullptr;
      if (!secret_item_delete_sync(static_cast<SecretItem*>(at->data), call.cancellable(), &error))
        return cv::unexpected(call.failure(error));
      removed = true;
    }
    return removed;
  }

 private:
  cv::expected<GObjectPtr<SecretService>, CredentialError> connect(const CallFailure& call) const {
    GError* error = nullptr;
    GObjectPtr<SecretService> service(secret_service_get_sync(SECRET_SERVICE_NONE, call.cancellable(), &error));
    if (!service) {
      CredentialError failure = call.failure(error);
      if (failure.kind == Kind::failed) failure.kind = Kind::unavailable;
      return cv::unexpected(std::move(failure));
    }
    return service;
  }

  // The entry's items, unlocked through the desktop's prompt where they are
  // locked; an item that stays locked means the prompt was dismissed.
  cv::expected<std::shared_ptr<ItemList>, CredentialError> search(const CallFailure& call, SecretService* service,
                                                                  int flags) const {
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(service_.c_str()));
    g_hash_table_insert(attributes, const_cast<char*>("user"), const_cast<char*>(user_.c_str()));
    GError* error = nullptr;
    auto found = std::make_shared<ItemList>();
    found->items = secret_service_search_sync(service, schema(), attributes,
                                              static_cast<SecretSearchFlags>(flags | SECRET_SEARCH_UNLOCK),
                                              call.cancellable(), &error);
    g_hash_table_unref(attributes);
    if (error != nullptr) return cv::unexpected(call.failure(error));
    for (GList* at = found->items; at != nullptr; at = at->next) {
      if (secret_item_get_locked(static_cast<SecretItem*>(at->data))) return cv::unexpected(kDismissed);
    }
    return found;
  }

  std::string service_;
  std::string user_;
};

class SecretServiceStore : public CredentialStore {
 public:
  cv::expected<std::unique_ptr<CredentialEntry>, CredentialError> open(std::string_view service, std::string_view user,
                                                                       std::stop_token) override {
    return std::unique_ptr<CredentialEntry>(
        std::make_unique<SecretServiceEntry>(std::string(service), std::string(user)));
  }
};

}  // namespace

std::unique_ptr<CredentialStore> make_secret_service_store() { return std::make_unique<SecretServiceStore>(); }

}  // namespace cv::platform::linux
