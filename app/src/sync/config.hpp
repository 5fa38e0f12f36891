// Which account and service endpoint this device syncs with ("sync.cloud"),
// read together with the account's secrets from the credential store.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <variant>

#include "cv/core/error.hpp"
#include "cv/expected.hpp"
#include "cv/json/codec.hpp"
#include "cv/platform/credential_store.hpp"
#include "cv/sync/key.hpp"
#include "cv/sync/records.hpp"

namespace cv::app {

struct SyncState;

inline constexpr std::string_view kCloudConfigKey = "sync.cloud";
inline constexpr std::string_view kSyncNoticeKey = "sync.notice";
inline constexpr std::string_view kOldBucketConfigKey = "sync.config";

// The value of "sync.cloud". The endpoint is the service URL in force when
// sync was enabled or joined here; later passes never read the environment.
struct CloudConfig {
  std::string account;
  std::string endpoint;
  friend bool operator==(const CloudConfig&, const CloudConfig&) = default;
};

struct SyncConfig {
  enum class Kind { NotConfigured, Locked, Ready };
  Kind kind = Kind::NotConfigured;
  CloudConfig cloud;      // Locked and Ready
  sync::Account account;  // Locked and Ready: the configured id with the stored token
  sync::Key data_key;     // Ready
  // The configuration generation read together with "sync.cloud".
  std::uint64_t generation = 0;
};

// Why the configuration could not be read. `keyring` is set when the keyring
// itself stood in the way rather than what it holds: "locked" (nobody unlocked
// it in time), "cancelled" (its unlock prompt was dismissed) or "unavailable"
// (this desktop has none). Such a failure passes once the keyring opens; the
// secrets are not missing. `reason` is the word the pages say a plain failure
// in: a storage failure's (storage_reason), "sync_code_missing" for a token the
// keyring no longer holds, "sync_key_unreadable" for a cached data key that
// does not read.
struct ConfigFailure {
  std::string text;
  std::optional<std::string> keyring;
  std::optional<std::string> reason = std::nullopt;
  friend bool operator==(const ConfigFailure&, const ConfigFailure&) = default;
};

// The word of a keyring failure's kind, none for a plain failure.
std::optional<std::string> keyring_word(const platform::CredentialError& e);

// Reads "sync.cloud" under the database lock, then the token and the data key
// from the credential cache without it. Changes nothing.
cv::expected<SyncConfig, ConfigFailure> load_sync_config(SyncState& state);

// Why a new account could not be recorded: the keyring refused the token, or the database the
// configuration.
using CloudSaveFailure = std::variant<platform::CredentialError, core::CoreError>;

// Records a newly enabled or joined account: the token, then "sync.cloud" and
// the removal of "sync.notice" under one database lock. Stops at the first
// failure, undoing nothing.
cv::expected<void, CloudSaveFailure> save_cloud_config(SyncState& state, std::string_view endpoint,
                                                       const sync::Account& account);

}  // namespace cv::app

CV_JSON_RECORD(cv::app::CloudConfig, field("account", &cv::app::CloudConfig::account),
               field("endpoint", &cv::app::CloudConfig::endpoint));
