// The sync commands' shared pieces: the error mapping and the installing of a
// data key that enable, join and unlock end with.
#pragma once

#include <optional>
#include <string>

#include "cv/records/sync.hpp"
#include "cv/sync/error.hpp"
#include "cv/sync/key.hpp"
#include "dispatch/command_error.hpp"
#include "dispatch/dispatcher.hpp"
#include "kernel/app.hpp"

namespace cv::app {

struct SyncState;

// The word the pages say a sync failure in, with the values its sentence names: for a local
// storage failure what the user can do about it (storage_reason), "sync_service_failed" for a
// service that refused or garbled a request, "sync_crypto_failed" for synced data that could not
// be sealed or opened, a refused input's word; none for the failures their code says.
struct SyncReason {
  std::string word;
  ReasonValues values = {};
};
std::optional<SyncReason> sync_error_reason(const sync::SyncError& e);

// The error's display text under its variant's code ("network", "auth",
// "wrong_secret", "already_initialized", "not_initialized", "invalid",
// "internal"), with its reason (sync_error_reason).
CommandError sync_error_to_ipc(const sync::SyncError& e);

// Caches the data key in the credential store ("keyring" when it cannot),
// publishes the status and wakes the loop to run at once.
CommandResult<> store_data_key(App& app, SyncState& state, const sync::Key& data_key);

namespace commands {

CommandResult<records::SyncStatus> sync_status(SyncState& state);
CommandResult<> sync_now(App& app);
CommandResult<std::string> sync_code(App& app);
CommandResult<records::SyncSetup> sync_enable(App& app, std::string passphrase);
CommandResult<> sync_join(App& app, std::string code, std::string secret);
CommandResult<> sync_unlock(App& app, std::string secret);
CommandResult<> sync_check_code(std::string code);
CommandResult<> sync_disconnect(App& app, bool delete_cloud);

}  // namespace commands

}  // namespace cv::app
