// The sync account's secrets in the OS credential store, behind one cache: the
// token and the data key are read from the store once per process, and
// afterwards only this process's own saves and deletes change what it knows.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "cv/expected.hpp"
#include "cv/platform/credential_store.hpp"

namespace cv::app {

// The entry names (user names) under the application identifier.
inline constexpr std::string_view kTokenEntry = "sync-cloud-token";
inline constexpr std::string_view kDataKeyEntry = "sync-dek";
inline constexpr std::string_view kOldBucketSecretEntry = "sync-s3-secret";

using platform::CredentialError;

// The cache's mutex is held for the whole of each call, the store's own call
// included (which may wait on an unlock prompt, at most the store's limit or
// until `stop`), so every credential access of the process is serialised.
// Failures are never cached; a failed save or delete leaves the cache as it
// was. A failure keeps the store's kind (locked, cancelled, no store).
class CredentialCache {
 public:
  CredentialCache(platform::CredentialStore& store, std::string_view service, std::stop_token stop = {})
      : store_(store), service_(service), stop_(std::move(stop)) {}
  CredentialCache(const CredentialCache&) = delete;
  CredentialCache& operator=(const CredentialCache&) = delete;

  // The secret, none for "no entry"; "OS keyring unavailable: {}" or
  // "could not read OS keyring: {}" with the store's text.
  cv::expected<std::optional<std::string>, CredentialError> read_secret(std::string_view name);
  // "OS keyring unavailable: {}" or "could not save to OS keyring: {}".
  cv::expected<void, CredentialError> save_secret(std::string_view name, std::string_view secret);
  // A missing entry counts as deleted. "OS keyring unavailable: {}" or
  // "could not delete from OS keyring: {}".
  cv::expected<void, CredentialError> delete_secret(std::string_view name);

 private:
  platform::CredentialStore& store_;
  const std::string service_;
  const std::stop_token stop_;
  std::mutex mutex_;
  std::map<std::string, std::optional<std::string>, std::less<>> cache_;
};

}  // namespace cv::app
