/*
 * Loads and saves the device's sync account, which is split between the database settings
 * (endpoint and account) and the credential store (token and data key). A load ends as not
 * configured, locked or ready, or as a ConfigFailure. Saving advances the generation that a load
 * copies, which ties a loaded configuration to the state it came from.
 */
#include "sync/config.hpp"

#include "cv/core/settings.hpp"
#include "cv/sync/codes.hpp"
#include "dispatch/command_error.hpp"
#include "kernel/state.hpp"
#include "sync/sync.hpp"

namespace cv::app {

std::optional<std::string> keyring_word(const platform::CredentialError& e) {
  using Kind = platform::CredentialError::Kind;
  switch (e.kind) {
    case Kind::locked: return "locked";
    case Kind::cancelled: return "cancelled";
    case Kind::unavailable: return "unavailable";
    // A plain failure has no word, so config_failure_to_ipc reports it as internal instead of
    // keyring.
    case Kind::failed: break;
  }
  return std::nullopt;
}

cv::expected<SyncConfig, ConfigFailure> load_sync_config(SyncState& state) {
  const auto plain = [](std::string text, std::string reason) {
    return cv::unexpected(ConfigFailure{std::move(text), std::nullopt, std::move(reason)});
  };
  const auto of_storage = [&plain](const core::CoreError& e) { return plain(e.text(), storage_reason(e)); };
  const auto of_keyring = [&state](platform::CredentialError e) {
    std::optional<std::string> word = keyring_word(e);
    using Kind = platform::CredentialError::Kind;
    // Raised just for a locked or cancelled keyring, and lowered below once both secrets have been
    // read.
    if (e.kind == Kind::locked || e.kind == Kind::cancelled) state.keyring_held = true;
    return cv::unexpected(ConfigFailure{std::move(e.text), std::move(word)});
  };
  SyncConfig config;
  std::optional<CloudConfig> cloud;
  {
    auto guard = core::lock_connection(state.shared().db);
    if (!guard) return of_storage(guard.error());
    auto stored = core::get_setting<CloudConfig>(guard->connection(), kCloudConfigKey);
    if (!stored) return of_storage(stored.error());
    cloud = std::move(*stored);
    // Copied under the same lock as the setting, because save_cloud_config advances it under that
    // lock too.
    config.generation = state.generation.load();
  }
  if (!cloud) return config;
  config.cloud = std::move(*cloud);

  CredentialCache& secrets = state.credentials;
  auto token = secrets.read_secret(kTokenEntry);
  if (!token) return of_keyring(std::move(token.error()));
  // The read itself worked here; the entry is absent although the settings name an account.
  if (!*token) return plain("sync code missing from the OS keyring; turn sync on again", "sync_code_missing");
  config.account = sync::Account{config.cloud.account, std::move(**token)};

  auto cached_key = secrets.read_secret(kDataKeyEntry);
  if (!cached_key) return of_keyring(std::move(cached_key.error()));
  state.keyring_held = false;
  // No data key is a state, not a failure: sync_unlock accepts exactly this kind.
  if (!*cached_key) {
    config.kind = SyncConfig::Kind::Locked;
    return config;
  }
  auto key = sync::decode_cached_key(**cached_key);
  if (!key) return plain(key.error().text(), "sync_key_unreadable");
  config.data_key = *key;
  config.kind = SyncConfig::Kind::Ready;
  return config;
}

cv::expected<void, CloudSaveFailure> save_cloud_config(SyncState& state, std::string_view endpoint,
                                                       const sync::Account& account) {
  // The token goes first, so a keyring refusal leaves the stored configuration untouched.
  if (auto saved = state.credentials.save_secret(kTokenEntry, account.token); !saved)
    return cv::unexpected(CloudSaveFailure(std::move(saved.error())));
  auto guard = core::lock_connection(state.shared().db);
  if (!guard) return cv::unexpected(CloudSaveFailure(guard.error()));
  auto set = core::set_setting(guard->connection(), kCloudConfigKey,
                               CloudConfig{account.account, std::string(endpoint)});
  // Advanced before the write's result is checked, so a failed write moves the generation as well.
  advance_sync_generation(state);
  if (!set) return cv::unexpected(CloudSaveFailure(set.error()));
  if (auto removed = core::delete_setting(guard->connection(), kSyncNoticeKey); !removed)
    return cv::unexpected(CloudSaveFailure(core::CoreError(core::CoreError::Db{removed.error()})));
  return {};
}

}  // namespace cv::app
