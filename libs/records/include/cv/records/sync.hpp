// Records of synchronisation: its status and what one run did.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cv/json/codec.hpp"

namespace cv::records {

// What one successful sync run did.
struct SyncReport {
  std::uint64_t pulled = 0;
  std::uint64_t pushed = 0;
  std::uint64_t conflicts = 0;
  bool compacted = false;
  std::uint64_t pictures_pulled = 0;
  std::uint64_t pictures_pushed = 0;
};

struct SyncStatus {
  // "disabled", "locked", "syncing", "idle", "offline", "error", or "keyring"
  // while the keyring keeps the account's secrets from being read
  std::string state;
  std::optional<std::int64_t> last_sync_at;
  std::optional<std::string> last_error;
  std::optional<SyncReport> last_report;
  std::optional<std::string> account;
  std::optional<std::string> notice;
  // With "keyring": "waiting" (a read may be waiting on its unlock prompt),
  // "locked", "cancelled" or "unavailable"
  std::optional<std::string> keyring;
  // What kind of trouble the last error is, for the pages to say in the
  // user's language: "network" (the service could not be reached),
  // "notService" (something else answered in its place), "auth" (the service
  // refused the credentials), "waiting" (the service did not give some
  // devices' changes; `waiting_from` names them), or the word of a command
  // error's reason ("disk_full", "sync_service_failed", …); none when the
  // error is said as it is.
  std::optional<std::string> last_error_kind = std::nullopt;
  // With last_error_kind "waiting": the names of the devices whose changes wait.
  std::vector<std::string> waiting_from = {};
};

// Shown to the user once, when sync is switched on.
struct SyncSetup {
  std::string sync_code;
  std::string recovery_key;
};

}  // namespace cv::records

CV_JSON_RECORD(cv::records::SyncReport, field("pulled", &records::SyncReport::pulled),
               field("pushed", &records::SyncReport::pushed), field("conflicts", &records::SyncReport::conflicts),
               field("compacted", &records::SyncReport::compacted),
               field("picturesPulled", &records::SyncReport::pictures_pulled),
               field("picturesPushed", &records::SyncReport::pictures_pushed));
CV_JSON_RECORD(cv::records::SyncStatus, field("state", &records::SyncStatus::state),
               field("lastSyncAt", &records::SyncStatus::last_sync_at),
               field("lastError", &records::SyncStatus::last_error),
               field("lastReport", &records::SyncStatus::last_report), field("account", &records::SyncStatus::account),
               field("notice", &records::SyncStatus::notice), field("keyring", &records::SyncStatus::keyring),
               field("lastErrorKind", &records::SyncStatus::last_error_kind),
               field("waitingFrom", &records::SyncStatus::waiting_from));
CV_JSON_RECORD(cv::records::SyncSetup, field("syncCode", &records::SyncSetup::sync_code),
               field("recoveryKey", &records::SyncSetup::recovery_key));
