// The sync service's HTTP protocol. Each account is a flat space of opaque
// objects under text keys plus a revision that changes with every stored
// change. SyncClient speaks it for the engine (as an ObjectStore); creating and
// deleting an account stand beside it for the sync commands.
//
// Only a 2xx answer succeeds; redirects are not followed (a 3xx is Storage
// "HTTP {}"). JSON answers and error bodies are read up to 10 MiB. Plain http
// is used only towards this machine, for tests and local services.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "cv/sync/error.hpp"
#include "cv/sync/object_store.hpp"
#include "cv/sync/records.hpp"

namespace cv::sync {

namespace detail {
class HttpAgent;
}

struct Timeouts {
  std::chrono::milliseconds connect{10'000};
  // For each whole request, reading its answer included.
  std::chrono::milliseconds request{60'000};
};

inline constexpr std::size_t max_answer_bytes = 10 * 1024 * 1024;

// Whether an id and token are of the form the service issues (16 of a-z0-9,
// 32 of 0-9a-f): they travel in URLs and headers unencoded.
bool is_well_formed(const Account& account);

class SyncClient final : public ObjectStore {
 public:
  // Never fails. Credentials that are not well formed make every call fail with
  // Credentials "malformed account" before anything is sent. A stop asked on
  // `stop` ends the request in flight within about a second and every later
  // one at once, as Network "the request was stopped".
  SyncClient(std::string_view base_url, Account credentials, Timeouts timeouts = {}, std::stop_token stop = {});
  ~SyncClient() override;
  SyncClient(const SyncClient&) = delete;
  SyncClient& operator=(const SyncClient&) = delete;

  // "{base}/v1/{account}" and "{account URL}/objects".
  const std::string& account_url() const { return account_url_; }
  const std::string& objects_url() const { return objects_url_; }

  Result<bool> put_if_absent(std::string_view key, std::span<const std::byte> bytes) override;
  Result<void> put(std::string_view key, std::span<const std::byte> bytes) override;
  Result<std::optional<Bytes>> get(std::string_view key, std::size_t max_bytes) override;
  Result<std::vector<Listed>> list(std::string_view prefix, std::optional<std::string_view> start_after) override;
  Result<void> delete_object(std::string_view key) override;
  // Always a text: the service's account record requires one.
  Result<std::optional<std::string>> revision() override;

 private:
  std::string account_url_;
  std::string objects_url_;
  std::string authorization_;
  bool well_formed_;
  std::unique_ptr<detail::HttpAgent> agent_;
};

// A new account. Storage "bad response from the sync server: malformed account"
// when the id or token the service issued is not well formed.
Result<Account> create_account(std::string_view base_url, Timeouts timeouts = {});
// A missing account is no error.
Result<void> delete_account(std::string_view base_url, const Account& credentials, Timeouts timeouts = {});

}  // namespace cv::sync
