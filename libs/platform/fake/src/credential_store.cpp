#include "cv/platform/fake/credential_store.hpp"

namespace cv::platform::fake {

class FakeCredentialEntry : public CredentialEntry {
 public:
  FakeCredentialEntry(FakeCredentialStore& store, FakeCredentialStore::Key key)
      : store_(store), key_(std::move(key)) {}

  cv::expected<std::optional<std::string>, std::string> get() override {
    std::scoped_lock lock(store_.mutex_);
    ++store_.calls_.get;
    if (store_.failures_.get) return cv::unexpected(*store_.failures_.get);
    auto it = store_.entries_.find(key_);
    if (it == store_.entries_.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }

  cv::expected<void, std::string> set(std::string_view secret) override {
    std::scoped_lock lock(store_.mutex_);
    ++store_.calls_.set;
    if (store_.failures_.set) return cv::unexpected(*store_.failures_.set);
    store_.entries_[key_] = std::string(secret);
    return {};
  }

  cv::expected<bool, std::string> remove() override {
    std::scoped_lock lock(store_.mutex_);
    ++store_.calls_.remove;
    if (store_.failures_.remove) return cv::unexpected(*store_.failures_.remove);
    return store_.entries_.erase(key_) > 0;
  }

 private:
  FakeCredentialStore& store_;
  FakeCredentialStore::Key key_;
};

cv::expected<std::unique_ptr<CredentialEntry>, std::string> FakeCredentialStore::open(std::string_view service,
                                                                                     std::string_view user) {
  std::scoped_lock lock(mutex_);
  ++calls_.open;
  if (failures_.open) return cv::unexpected(*failures_.open);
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
