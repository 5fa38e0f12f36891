// An in-memory credential store for tests: it counts the calls that reach it
// and fails the next call of a kind when told to.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "cv/platform/credential_store.hpp"

namespace cv::platform::fake {

class FakeCredentialStore : public CredentialStore {
 public:
  struct Calls {
    int open = 0;
    int get = 0;
    int set = 0;
    int remove = 0;
  };
  // Failures given by every later call of that kind until cleared (a text
  // alone is a failure of kind `failed`); any member left out is cleared.
  struct Failures {
    std::optional<CredentialError> open{};
    std::optional<CredentialError> get{};
    std::optional<CredentialError> set{};
    std::optional<CredentialError> remove{};
  };

  cv::expected<std::unique_ptr<CredentialEntry>, CredentialError> open(std::string_view service, std::string_view user,
                                                                       std::stop_token stop) override;

  Calls calls() const;
  void fail(Failures failures);
  // The same for the entries of one user name only (whatever their service);
  // these come before the store-wide ones.
  void fail_entry(std::string_view user, Failures failures);
  // Runs at the start of every later get, outside the store's lock, as a
  // store waiting on its unlock prompt would; an empty one clears it.
  void before_get(std::function<void()> wait);
  // The stored secret of an entry, without counting a call.
  std::optional<std::string> secret(std::string_view service, std::string_view user) const;
  void put(std::string_view service, std::string_view user, std::string_view secret);

 private:
  friend class FakeCredentialEntry;
  using Key = std::pair<std::string, std::string>;
  mutable std::mutex mutex_;
  std::map<Key, std::string> entries_;
  Calls calls_;
  Failures failures_;
  std::map<std::string, Failures, std::less<>> entry_failures_;
  std::function<void()> before_get_;

  // The failure a call of that kind to the user's entry gives, if any.
  std::optional<CredentialError> failure(std::string_view user, std::optional<CredentialError> Failures::*kind) const;
};

}  // namespace cv::platform::fake
