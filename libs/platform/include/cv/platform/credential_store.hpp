// The OS credential store: secret texts kept under a service name and a user
// name. An entry that does not exist is an answer of its own ("no entry"),
// apart from the store's failures, which carry the store's own text. There is
// no plain-file fallback: without a store every call fails.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cv/expected.hpp"

namespace cv::platform {

class CredentialEntry {
 public:
  virtual ~CredentialEntry() = default;
  // The secret, or nullopt when there is no entry.
  virtual cv::expected<std::optional<std::string>, std::string> get() = 0;
  // Creates the entry or replaces its secret.
  virtual cv::expected<void, std::string> set(std::string_view secret) = 0;
  // True when an entry was deleted, false when there was none.
  virtual cv::expected<bool, std::string> remove() = 0;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // Opening names the entry; it reaches the store only when used.
  virtual cv::expected<std::unique_ptr<CredentialEntry>, std::string> open(std::string_view service,
                                                                           std::string_view user) = 0;
};

// The store of a bundle that was given none: every open fails with this text.
inline constexpr std::string_view kNoCredentialStore = "no credential store on this desktop";

class NoCredentialStore final : public CredentialStore {
 public:
  cv::expected<std::unique_ptr<CredentialEntry>, std::string> open(std::string_view, std::string_view) override {
    return cv::unexpected(std::string(kNoCredentialStore));
  }
};

}  // namespace cv::platform
