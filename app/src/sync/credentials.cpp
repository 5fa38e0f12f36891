/*
 * Reads ask the store only for a name the map lacks, while saves and deletes go to the store first
 * and update the map only after it succeeds, so the map never runs ahead of the store.
 */
#include "sync/credentials.hpp"

namespace cv::app {

namespace {

// Prefixes the text alone and moves the rest of the error through, so callers can still tell a
// locked keyring from other failures.
cv::unexpected<CredentialError> failed(std::string_view what, CredentialError e) {
  e.text = std::string(what) + e.text;
  return cv::unexpected(std::move(e));
}

}  // namespace

cv::expected<std::optional<std::string>, CredentialError> CredentialCache::read_secret(std::string_view name) {
  std::lock_guard lock(mutex_);
  // A cached nullopt is a hit too: it records that no entry exists, so a missing secret is not
  // looked up again.
  if (auto cached = cache_.find(name); cached != cache_.end()) return cached->second;
  auto entry = store_.open(service_, name, stop_);
  if (!entry) return failed("OS keyring unavailable: ", std::move(entry.error()));
  auto secret = (*entry)->get();
  if (!secret) return failed("could not read OS keyring: ", std::move(secret.error()));
  // Must copy before the return below moves the string out.
  cache_.insert_or_assign(std::string(name), *secret);
  return std::move(*secret);
}

cv::expected<void, CredentialError> CredentialCache::save_secret(std::string_view name, std::string_view secret) {
  std::lock_guard lock(mutex_);
  auto entry = store_.open(service_, name, stop_);
  if (!entry) return failed("OS keyring unavailable: ", std::move(entry.error()));
  if (auto saved = (*entry)->set(secret); !saved)
    return failed("could not save to OS keyring: ", std::move(saved.error()));
  cache_.insert_or_assign(std::string(name), std::optional<std::string>(secret));
  return {};
}

cv::expected<void, CredentialError> CredentialCache::delete_secret(std::string_view name) {
  std::lock_guard lock(mutex_);
  auto entry = store_.open(service_, name, stop_);
  if (!entry) return failed("OS keyring unavailable: ", std::move(entry.error()));
  if (auto removed = (*entry)->remove(); !removed)
    return failed("could not delete from OS keyring: ", std::move(removed.error()));
  // Stores nullopt instead of erasing the name, which would send the next read back to the store.
  cache_.insert_or_assign(std::string(name), std::nullopt);
  return {};
}

}  // namespace cv::app
