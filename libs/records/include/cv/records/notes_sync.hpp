// Records of the notes and of synchronisation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cv/json/codec.hpp"

namespace cv::records {

// A live note as the pages see it; its version fields stay on the native side.
struct Note {
  std::string id;
  std::string title;
  std::string body;  // Markdown
  bool pinned = false;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::optional<std::string> conflict_of;  // the note a conflict copy was split from
};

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
  // "disabled", "locked", "syncing", "idle", "offline" or "error"
  std::string state;
  std::optional<std::int64_t> last_sync_at;
  std::optional<std::string> last_error;
  std::optional<SyncReport> last_report;
  std::optional<std::string> account;
  std::optional<std::string> notice;
};

// Shown to the user once, when sync is switched on.
struct SyncSetup {
  std::string sync_code;
  std::string recovery_key;
};

}  // namespace cv::records

CV_JSON_RECORD(cv::records::Note, field("id", &records::Note::id), field("title", &records::Note::title),
               field("body", &records::Note::body), field("pinned", &records::Note::pinned),
               field("createdAt", &records::Note::created_at), field("updatedAt", &records::Note::updated_at),
               field("conflictOf", &records::Note::conflict_of));
CV_JSON_RECORD(cv::records::SyncReport, field("pulled", &records::SyncReport::pulled),
               field("pushed", &records::SyncReport::pushed), field("conflicts", &records::SyncReport::conflicts),
               field("compacted", &records::SyncReport::compacted),
               field("picturesPulled", &records::SyncReport::pictures_pulled),
               field("picturesPushed", &records::SyncReport::pictures_pushed));
CV_JSON_RECORD(cv::records::SyncStatus, field("state", &records::SyncStatus::state),
               field("lastSyncAt", &records::SyncStatus::last_sync_at),
               field("lastError", &records::SyncStatus::last_error),
               field("lastReport", &records::SyncStatus::last_report),
               field("account", &records::SyncStatus::account), field("notice", &records::SyncStatus::notice));
CV_JSON_RECORD(cv::records::SyncSetup, field("syncCode", &records::SyncSetup::sync_code),
               field("recoveryKey", &records::SyncSetup::recovery_key));
