#include "sync/credentials.hpp"

namespace cv::app {

cv::expected<std::optional<std::string>, std::string> CredentialCache::read_secret(std::string_view name) {
  std::lock_guard lock(mutex_);
  if (auto cached = cache_.find(name); cached != cache_.end()) return cached->second;
  auto entry = store_.open(service_, name);
  if (!entry) return cv::unexpected("OS keyring unavailable: " + entry.error());
  auto secret = (*entry)->get();
  if (!secret) return cv::unexpected("could not read OS keyring: " + secret.error());
  cache_.insert_or_assign(std::string(name), *secret);
  return std::move(*secret);
}

cv::expected<void, std::string> CredentialCache::save_secret(std::string_view name, std::string_view secret) {
  std::lock_guard lock(mutex_);
  auto entry = store_.open(service_, name);
  if (!entry) return cv::unexpected("OS keyring unavailable: " + entry.error());
  if (auto saved = (*entry)->set(secret); !saved)
    return cv::unexpected("could not save to OS keyring: " + saved.error());
  cache_.insert_or_assign(std::string(name), std::optional<std::string>(secret));
  return {};
}

cv::expected<void, std::string> CredentialCache::delete_secret(std::string_view name) {
  std::lock_guard lock(mutex_);
  auto entry = store_.open(service_, name);
  if (!entry) return cv::unexpected("OS keyring unavailable: " + entry.error());
  if (auto removed = (*entry)->remove(); !removed)
    return cv::unexpected("could not delete from OS keyring: " + removed.error());
  cache_.insert_or_assign(std::string(name), std::nullopt);
  return {};
}

}  // namespace cv::app
