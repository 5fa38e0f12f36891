#include "cv/platform/linux/secret_service_store.hpp"

#include <libsecret/secret.h>

#include <string>

namespace cv::platform::linux {
namespace {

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

std::string take_error(GError* error) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : "credential store failure";
  if (error != nullptr) g_error_free(error);
  return text;
}

class SecretServiceEntry : public CredentialEntry {
 public:
  SecretServiceEntry(std::string service, std::string user) : service_(std::move(service)), user_(std::move(user)) {}

  cv::expected<std::optional<std::string>, std::string> get() override {
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", service_.c_str(), "user",
                                                user_.c_str(), nullptr);
    if (error != nullptr) {
      if (secret != nullptr) secret_password_free(secret);
      return cv::unexpected(take_error(error));
    }
    if (secret == nullptr) return std::optional<std::string>();
    std::string text(secret);
    secret_password_free(secret);
    return std::optional<std::string>(std::move(text));
  }

  cv::expected<void, std::string> set(std::string_view secret) override {
    GError* error = nullptr;
    std::string text(secret);
    std::string label = service_ + " " + user_;
    gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), text.c_str(),
                                                 nullptr, &error, "service", service_.c_str(), "user", user_.c_str(),
                                                 nullptr);
    if (stored == FALSE || error != nullptr) return cv::unexpected(take_error(error));
    return {};
  }

  cv::expected<bool, std::string> remove() override {
    GError* error = nullptr;
    gboolean removed = secret_password_clear_sync(schema(), nullptr, &error, "service", service_.c_str(), "user",
                                                  user_.c_str(), nullptr);
    if (error != nullptr) return cv::unexpected(take_error(error));
    return removed != FALSE;
  }

 private:
  std::string service_;
  std::string user_;
};

class SecretServiceStore : public CredentialStore {
 public:
  cv::expected<std::unique_ptr<CredentialEntry>, std::string> open(std::string_view service,
                                                                   std::string_view user) override {
    return std::unique_ptr<CredentialEntry>(
        std::make_unique<SecretServiceEntry>(std::string(service), std::string(user)));
  }
};

}  // namespace

std::unique_ptr<CredentialStore> make_secret_service_store() { return std::make_unique<SecretServiceStore>(); }

}  // namespace cv::platform::linux
