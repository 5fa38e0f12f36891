/*
 * Keeps secrets in a map keyed by service and user, with call counts and the failures to give,
 * behind one mutex. open only makes a handle holding the key; its get, set and remove work on the
 * shared map, so handles with equal keys see each other's writes. Each such call is counted, then
 * asks failure, and only then touches the map. put and secret go straight to the map, past counts
 * and failures.
 */
#include "cv/platform/fake/credential_store.hpp"

namespace cv::platform::fake {

// Holds a plain reference to the store, which must outlive it. Making one stores nothing.
class FakeCredentialEntry : public CredentialEntry {
 public:
  FakeCredentialEntry(FakeCredentialStore& store, FakeCredentialStore::Key key) : store_(store), key_(std::move(key)) {}

  cv::expected<std::optional<std::string>, CredentialError> get() override {
    std::function<void()> wait;
    {
      std::scoped_lock lock(store_.mutex_);
      // Copied under the lock and run without it, so the hook may block or call the store itself
      // without a deadlock, and may be replaced while it runs.
      wait = store_.before_get_;
    }
    if (wait) wait();
    std::scoped_lock lock(store_.mutex_);
    // Counted after the wait, so a get still waiting doesn't show in calls. Failure and secret are
    // looked up afterwards too, so what the hook changes decides this answer.
    ++store_.calls_.get;
    if (auto failed = store_.failure(key_.second, &FakeCredentialStore::Failures::get)) return cv::unexpected(*failed);
    auto it = store_.entries_.find(key_);
    // A missing secret is a success holding none, which callers can tell from a failure.
    if (it == store_.entries_.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }

  cv::expected<void, CredentialError> set(std::string_view secret) override {
    std::scoped_lock lock(store_.mutex_);
    ++store_.calls_.set;
    if (auto failed = store_.failure(key_.second, &FakeCredentialStore::Failures::set)) return cv::unexpected(*failed);
    store_.entries_[key_] = std::string(secret);
    return {};
  }

  cv::expected<bool, CredentialError> remove() override {
    std::scoped_lock lock(store_.mutex_);
    ++store_.calls_.remove;
    if (auto failed = store_.failure(key_.second, &FakeCredentialStore::Failures::remove))
      return cv::unexpected(*failed);
    // Removing a missing entry succeeds with false.
    return store_.entries_.erase(key_) > 0;
  }

 private:
  FakeCredentialStore& store_;
  FakeCredentialStore::Key key_;
};

cv::expected<std::unique_ptr<CredentialEntry>, CredentialError> FakeCredentialStore::open(std::string_view service,
                                                                                          std::string_view user,
                                                                                          std::stop_token) {
  std::scoped_lock lock(mutex_);
  ++calls_.open;
  // Stops new handles only; those already open ask for failures of their own kinds.
  if (auto failed = failure(user, &Failures::open)) return cv::unexpected(*failed);
  return std::unique_ptr<CredentialEntry>(
      std::make_unique<FakeCredentialEntry>(*this, Key{std::string(service), std::string(user)}));
}

FakeCredentialStore::Calls FakeCredentialStore::calls() const {
  std::scoped_lock lock(mutex_);
  return calls_;
}

void FakeCredentialStore::fail(Failures failures) {
  std::scoped_lock lock(mutex_);
  failures_ = std::move(failures);
}

void FakeCredentialStore::before_get(std::function<void()> wait) {
  std::scoped_lock lock(mutex_);
  before_get_ = std::move(wait);
}

void FakeCredentialStore::fail_entry(std::string_view user, Failures failures) {
  std::scoped_lock lock(mutex_);
  entry_failures_[std::string(user)] = std::move(failures);
}

std::optional<CredentialError> FakeCredentialStore::failure(std::string_view user,
                                                            std::optional<CredentialError> Failures::*kind) const {
  // Call with the mutex held. The fallback goes by kind: if the user's entry fails only set and
  // the store fails get, that user's get still gives the store's failure. Nothing is used up, so
  // it repeats until cleared.
  if (auto it = entry_failures_.find(user); it != entry_failures_.end() && it->second.*kind) return it->second.*kind;
  return failures_.*kind;
}

std::optional<std::string> FakeCredentialStore::secret(std::string_view service, std::string_view user) const {
  std::scoped_lock lock(mutex_);
  auto it = entries_.find(Key{std::string(service), std::string(user)});
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

void FakeCredentialStore::put(std::string_view service, std::string_view user, std::string_view secret) {
  std::scoped_lock lock(mutex_);
  entries_[Key{std::string(service), std::string(user)}] = std::string(secret);
}

}  // namespace cv::platform::fake
