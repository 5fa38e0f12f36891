// The OS credential store: secret texts kept under a service name and a user
// name. An entry that does not exist is an answer of its own ("no entry"),
// apart from the store's failures, which carry the store's own text and say
// whether the store itself stood in the way (absent, locked, its unlock
// prompt dismissed) rather than failing. There is no plain-file fallback:
// without a store every call fails.
#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "cv/expected.hpp"

namespace cv::platform {

struct CredentialError {
  enum class Kind {
    failed,       // the store answered with a failure
    unavailable,  // there is no store on this desktop
    locked,       // the store stayed locked: nobody unlocked it in time
    cancelled,    // the user dismissed the store's unlock prompt
  };
  CredentialError(std::string message) : text(std::move(message)) {}
  CredentialError(const char* message) : text(message) {}
  CredentialError(Kind k, std::string message) : kind(k), text(std::move(message)) {}

  Kind kind = Kind::failed;
  std::string text;
  friend bool operator==(const CredentialError&, const CredentialError&) = default;
};

class CredentialEntry {
 public:
  virtual ~CredentialEntry() = default;
  // The secret, or nullopt when there is no entry.
  virtual cv::expected<std::optional<std::string>, CredentialError> get() = 0;
  // Creates the entry or replaces its secret.
  virtual cv::expected<void, CredentialError> set(std::string_view secret) = 0;
  // True when an entry was deleted, false when there was none.
  virtual cv::expected<bool, CredentialError> remove() = 0;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // Opening names the entry; it reaches the store only when used. A call
  // waiting on the store (an unlock prompt) ends when `stop` is asked, as
  // "locked".
  virtual cv::expected<std::unique_ptr<CredentialEntry>, CredentialError> open(std::string_view service,
                                                                               std::string_view user,
                                                                               std::stop_token stop) = 0;
};

// The store of a bundle that was given none: every open fails with this text.
inline constexpr std::string_view kNoCredentialStore = "no credential store on this desktop";

class NoCredentialStore final : public CredentialStore {
 public:
  cv::expected<std::unique_ptr<CredentialEntry>, CredentialError> open(std::string_view, std::string_view,
                                                                       std::stop_token) override {
    return cv::unexpected(CredentialError(CredentialError::Kind::unavailable, std::string(kNoCredentialStore)));
  }
};

}  // namespace cv::platform
