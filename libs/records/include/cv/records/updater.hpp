// Records of the updater: its state and what the settings page shows.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "cv/json/codec.hpp"

namespace cv::records {

// The updater's state, written as one object: "state" with the variant's
// text, then the variant's own keys.
struct UpdateStatus {
  struct Idle {};
  struct Checking {};
  struct UpToDate {
    std::int64_t checked_at = 0;
  };
  struct Available {
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> notes_vi;
    std::map<std::string, std::string> notes_i18n;  // by language code
  };
  struct Downloading {
    std::string version;
    std::uint64_t downloaded = 0;
    std::optional<std::uint64_t> total;  // none when the server gave no size
  };
  struct Installing {
    std::string version;
  };
  struct Error {
    std::string message;
    std::optional<std::string> version;
    // The program's folder the user may not write, when that is why an install failed.
    std::optional<std::string> unwritable_folder{};
    // What failed as a word the pages put into the user's language ("update_download"); the
    // message is then the English detail.
    std::optional<std::string> reason{};
  };

  std::variant<Idle, Checking, UpToDate, Available, Downloading, Installing, Error> state;
};

struct UpdateInfo {
  std::string current_version;
  bool auto_check = false;
  UpdateStatus status;
  // False for a build without an update server or signing key, which gets no updates.
  bool configured = true;
};

}  // namespace cv::records

CV_JSON_RECORD(cv::records::UpdateStatus::UpToDate, field("checkedAt", &records::UpdateStatus::UpToDate::checked_at));
CV_JSON_RECORD(cv::records::UpdateStatus::Available, field("version", &records::UpdateStatus::Available::version),
               field("notes", &records::UpdateStatus::Available::notes),
               field("notesVi", &records::UpdateStatus::Available::notes_vi),
               field("notesI18n", &records::UpdateStatus::Available::notes_i18n));
CV_JSON_RECORD(cv::records::UpdateStatus::Downloading, field("version", &records::UpdateStatus::Downloading::version),
               field("downloaded", &records::UpdateStatus::Downloading::downloaded),
               field("total", &records::UpdateStatus::Downloading::total));
CV_JSON_RECORD(cv::records::UpdateStatus::Installing, field("version", &records::UpdateStatus::Installing::version));
CV_JSON_RECORD(cv::records::UpdateStatus::Error, field("message", &records::UpdateStatus::Error::message),
               field("version", &records::UpdateStatus::Error::version),
               field("unwritableFolder", &records::UpdateStatus::Error::unwritable_folder),
               field("reason", &records::UpdateStatus::Error::reason));

// Only written: the pages read the updater's state, nothing on this side does.
template <>
struct cv::json::Codec<cv::records::UpdateStatus> {
  static void write(cv::json::Writer& w, const cv::records::UpdateStatus& v);
};

CV_JSON_RECORD(cv::records::UpdateInfo, field("currentVersion", &records::UpdateInfo::current_version),
               field("autoCheck", &records::UpdateInfo::auto_check), field("status", &records::UpdateInfo::status),
               field("configured", &records::UpdateInfo::configured));

// The pages see one object per state, its "state" text beside that state's own keys.
template <>
struct cv::json::TypeScriptForm<cv::records::UpdateStatus> {
  static std::string type(cv::json::TypeScript& ts);
};
