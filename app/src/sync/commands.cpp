// The eight sync commands. Three answer from local state at once or from the
// credential store on the blocking pool; five talk to the service or derive
// keys on the blocking pool. No lock covers a whole command: each step takes
// the database lock, the credential cache or the status for its own work only.
#include "sync/commands.hpp"

#include "cv/core/settings.hpp"
#include "cv/log.hpp"
#include "cv/sync/client.hpp"
#include "cv/sync/codes.hpp"
#include "cv/sync/keyring.hpp"
#include "cv/sync/keys.hpp"
#include "cv/sync/setup.hpp"
#include "cv/sync/state.hpp"
#include "cv/sync/url.hpp"
#include "kernel/state.hpp"
#include "sync/config.hpp"
#include "sync/module.hpp"

namespace cv::app {

namespace {

using records::SyncSetup;
using records::SyncStatus;

// The configuration's failure as a command's: "keyring" when the keyring stood in the way, else
// "internal" with its reason.
CommandError config_failure_to_ipc(ConfigFailure failure) {
  CommandError sent = command_error(failure.keyring ? ErrorCode::keyring : ErrorCode::internal,
                                    std::move(failure.text));
  sent.reason = std::move(failure.reason);
  return sent;
}

// "keyring" when the token could not be saved, else the database's error.
CommandError cloud_save_failure_to_ipc(CloudSaveFailure failure) {
  if (auto* keyring = std::get_if<platform::CredentialError>(&failure))
    return command_error(ErrorCode::keyring, std::move(keyring->text));
  return core_error_to_ipc(std::get<core::CoreError>(failure));
}

constexpr std::string_view kCommandsTarget = "corvantis_lib::commands::sync";

// A typing mistake anywhere in a sync code gives one answer, whether it breaks the code's form,
// names an account nobody has, or holds a token the account refuses.
constexpr std::string_view kNoAccountHasIt = "no sync account has this sync code: check it for a typing mistake";

cv::unexpected<CommandError> no_account_has_it() {
  return cv::unexpected(command_error(ErrorCode::bad_code, std::string(kNoAccountHasIt)));
}

// The first question a typed code puts to the service: refused credentials are the code's fault.
cv::unexpected<CommandError> code_check_failure(const sync::SyncError& e) {
  if (e.is<sync::SyncError::Credentials>()) return no_account_has_it();
  return cv::unexpected(sync_error_to_ipc(e));
}

// The costs of a new keyring.
constexpr sync::KdfParams kNewKeyringCosts{65536, 3, 1};

// The service in force now (CV_SYNC_URL), or "unsupported" for a build without one: asking
// the placeholder would only fail with a network error about a host nobody set up.
CommandResult<std::string> sync_service() {
  std::string base = sync::sync_base_url();
  if (!sync::is_sync_service(base)) return fail_with(ErrorCode::unsupported, std::string(sync::kNoSyncServiceText));
  return base;
}

CommandResult<SyncState*> sync_state_of(App& app) {
  if (SyncState* state = app.state_of<SyncState>()) return state;
  return fail_with(ErrorCode::internal, "the application state is not ready");
}

// Forgets the old account's configuration and the engine state in one hold of
// the database lock, so that no pass can start on the old configuration with
// the reset state in between. The configuration goes first: the reset is no
// transaction, and one that fails partway then leaves the device off rather
// than on its account with half of the engine state gone.
CommandResult<> forget_account_and_reset(SyncState& state) {
  auto guard = core::lock_connection(state.shared().db);
  if (!guard) return cv::unexpected(core_error_to_ipc(guard.error()));
  advance_sync_generation(state);
  if (auto removed = core::delete_setting(guard->connection(), kCloudConfigKey); !removed)
    return cv::unexpected(core_error_to_ipc(core::CoreError(core::CoreError::Db{removed.error()})));
  if (auto reset = sync::reset_sync_state(guard->connection()); !reset)
    return cv::unexpected(sync_error_to_ipc(reset.error()));
  return {};
}

// What enable and join share once the new account's data key is known. The
// old data key goes before the new token and configuration are written, so a
// failure after it leaves the device off or locked on the new account, never
// the old key beside the new account.
CommandResult<> switch_account(App& app, SyncState& state, std::string_view endpoint, const sync::Account& account,
                               const sync::Key& data_key) {
  if (auto forgotten = forget_account_and_reset(state); !forgotten) return forgotten;
  if (auto deleted = state.credentials.delete_secret(kDataKeyEntry); !deleted)
    return fail_with(ErrorCode::keyring, std::move(deleted.error().text));
  if (auto saved = save_cloud_config(state, endpoint, account); !saved)
    return cv::unexpected(cloud_save_failure_to_ipc(std::move(saved.error())));
  return store_data_key(app, state, data_key);
}

}  // namespace

std::optional<SyncReason> sync_error_reason(const sync::SyncError& e) {
  using E = sync::SyncError;
  if (const auto* core = e.get<E::Core>()) return SyncReason{storage_reason(core->error)};
  if (const auto* db = e.get<E::Db>()) return SyncReason{storage_reason(db->error)};
  if (const auto* notes = e.get<E::Notes>()) return SyncReason{storage_reason(notes->error)};
  if (e.is<E::Json>()) return SyncReason{"storage_failed"};
  if (e.is<E::Storage>()) return SyncReason{"sync_service_failed"};
  if (e.is<E::Crypto>()) return SyncReason{"sync_crypto_failed"};
  if (const auto* invalid = e.get<E::Invalid>(); invalid != nullptr && invalid->refusal)
    return SyncReason{std::string(json::to_text(*invalid->refusal)), invalid->values};
  return std::nullopt;
}

CommandError sync_error_to_ipc(const sync::SyncError& e) {
  // The pages say a service out of reach in the user's language; the transport's own words
  // are kept here.
  if (e.is<sync::SyncError::Network>()) log::warn(kCommandsTarget, "sync service out of reach", {{"error", e.text()}});
  static constexpr std::pair<std::string_view, ErrorCode> codes[] = {
      {"network", ErrorCode::network},
      {"auth", ErrorCode::auth},
      {"wrong_secret", ErrorCode::wrong_secret},
      {"already_initialized", ErrorCode::already_initialized},
      {"not_initialized", ErrorCode::not_initialized},
      {"invalid", ErrorCode::invalid},
  };
  ErrorCode code = ErrorCode::internal;
  for (const auto& [text, known] : codes)
    if (e.command_code() == text) code = known;
  CommandError sent = command_error(code, e.text());
  if (auto reason = sync_error_reason(e)) {
    sent.reason = std::move(reason->word);
    sent.values = std::move(reason->values);
  }
  return sent;
}

CommandResult<> store_data_key(App& app, SyncState& state, const sync::Key& data_key) {
  if (auto saved = state.credentials.save_secret(kDataKeyEntry, sync::encode_cached_key(data_key)); !saved)
    return fail_with(ErrorCode::keyring, std::move(saved.error().text));
  publish_sync_status(app);
  nudge_sync(state, SyncTrigger::Now);
  return {};
}

namespace commands {

CommandResult<SyncStatus> sync_status(SyncState& state) { return state.status.get(); }

CommandResult<> sync_now(App& app) {
  SyncState* state = app.state_of<SyncState>();
  if (state == nullptr) return {};
  retry_keyring(app);
  nudge_sync(*state, SyncTrigger::Now);
  return {};
}

CommandResult<std::string> sync_code(App& app) {
  auto state = sync_state_of(app);
  if (!state) return cv::unexpected(std::move(state.error()));
  auto config = load_sync_config(**state);
  if (!config) return cv::unexpected(config_failure_to_ipc(std::move(config.error())));
  if (config->kind == SyncConfig::Kind::NotConfigured)
    return cv::unexpected(command_error(ErrorCode::invalid, "sync is off", "sync_off"));
  return sync::format_sync_code(config->account);
}

CommandResult<SyncSetup> sync_enable(App& app, std::string passphrase) {
  if (auto refused = sync::passphrase_refusal(passphrase)) return cv::unexpected(sync_error_to_ipc(*refused));
  auto state = sync_state_of(app);
  if (!state) return cv::unexpected(std::move(state.error()));
  auto service = sync_service();
  if (!service) return cv::unexpected(std::move(service.error()));
  const std::string base = std::move(*service);
  auto account = sync::create_account(base);
  if (!account) return cv::unexpected(sync_error_to_ipc(account.error()));
  sync::SyncClient client(base, *account);
  auto keys = sync::setup_sync(client, sync::key_root(""), passphrase, kNewKeyringCosts);
  if (!keys) {
    (void)sync::delete_account(base, *account);
    return cv::unexpected(sync_error_to_ipc(keys.error()));
  }
  if (auto switched = switch_account(app, **state, base, *account, keys->data_key); !switched)
    return cv::unexpected(std::move(switched.error()));
  return SyncSetup{sync::format_sync_code(*account), sync::format_recovery_key(keys->recovery_key)};
}

CommandResult<> sync_join(App& app, std::string code, std::string secret) {
  auto account = sync::parse_sync_code(code);
  if (!account) return no_account_has_it();
  auto state = sync_state_of(app);
  if (!state) return cv::unexpected(std::move(state.error()));
  auto service = sync_service();
  if (!service) return cv::unexpected(std::move(service.error()));
  const std::string base = std::move(*service);
  sync::SyncClient client(base, *account);
  // The account first: a keyring read of an account nobody has finds no keyring as well.
  if (auto known = client.revision(); !known) return code_check_failure(known.error());
  const std::string root = sync::key_root("");
  auto keyring = sync::read_keyring(client, root);
  if (!keyring) return cv::unexpected(sync_error_to_ipc(keyring.error()));
  if (!*keyring) return fail_with(ErrorCode::not_initialized, "this sync code has no data yet");
  auto data_key = sync::unlock_sync(client, root, secret);
  if (!data_key) return cv::unexpected(sync_error_to_ipc(data_key.error()));
  return switch_account(app, **state, base, *account, *data_key);
}

CommandResult<> sync_unlock(App& app, std::string secret) {
  auto state = sync_state_of(app);
  if (!state) return cv::unexpected(std::move(state.error()));
  auto config = load_sync_config(**state);
  if (!config) return cv::unexpected(config_failure_to_ipc(std::move(config.error())));
  if (config->kind != SyncConfig::Kind::Locked)
    return cv::unexpected(command_error(ErrorCode::invalid, "sync is not waiting to be unlocked", "sync_not_locked"));
  sync::SyncClient client(config->cloud.endpoint, config->account);
  auto data_key = sync::unlock_sync(client, sync::key_root(""), secret);
  if (!data_key) return cv::unexpected(sync_error_to_ipc(data_key.error()));
  return store_data_key(app, **state, *data_key);
}

CommandResult<> sync_check_code(std::string code) {
  auto account = sync::parse_sync_code(code);
  if (!account) return no_account_has_it();
  auto service = sync_service();
  if (!service) return cv::unexpected(std::move(service.error()));
  sync::SyncClient client(*service, *account);
  auto listed = client.list(sync::keyring_key(sync::key_root("")), std::nullopt);
  if (!listed) return code_check_failure(listed.error());
  return {};
}

CommandResult<> sync_disconnect(App& app, bool delete_cloud) {
  auto state = sync_state_of(app);
  if (!state) return cv::unexpected(std::move(state.error()));
  SyncState& s = **state;
  if (delete_cloud) {
    auto config = load_sync_config(s);
    if (!config) return cv::unexpected(config_failure_to_ipc(std::move(config.error())));
    if (config->kind != SyncConfig::Kind::NotConfigured) {
      if (auto deleted = sync::delete_account(config->cloud.endpoint, config->account); !deleted)
        return cv::unexpected(sync_error_to_ipc(deleted.error()));
    }
  }
  if (auto forgotten = forget_account_and_reset(s); !forgotten) return forgotten;
  for (std::string_view entry : {kTokenEntry, kDataKeyEntry}) {
    if (auto deleted = s.credentials.delete_secret(entry); !deleted)
      return fail_with(ErrorCode::keyring, std::move(deleted.error().text));
  }
  publish_sync_status(app);
  return {};
}

}  // namespace commands

void SyncModule::register_commands(Dispatcher& d) {
  d.add("sync_status", &commands::sync_status);
  d.add("sync_now", &commands::sync_now);
  d.add("sync_code", &commands::sync_code);
  d.add("sync_enable", &commands::sync_enable);
  d.add("sync_join", &commands::sync_join);
  d.add("sync_unlock", &commands::sync_unlock);
  d.add("sync_check_code", &commands::sync_check_code);
  d.add("sync_disconnect", &commands::sync_disconnect);
}

}  // namespace cv::app
