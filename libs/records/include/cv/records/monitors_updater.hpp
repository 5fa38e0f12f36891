// Records of the tray monitors (AI usage, system load) and of the updater.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cv/json/codec.hpp"

namespace cv::records {

// One usage limit of an AI tool.
struct UsageWindow {
  std::string id;
  std::string label;
  // None is a state of its own, apart from 0: a limit can be listed with no known share used, so
  // check for a value before drawing or comparing.
  std::optional<double> used_percent;
  std::optional<std::int64_t> resets_at;
  std::optional<std::string> detail;
};

// The type does not tie `error` to the other fields: a record can carry an error and windows at
// once, so a reader must look at both and not take one as ruling out the other.
struct ProviderUsage {
  std::string provider;
  std::string name;
  std::optional<std::string> plan;
  std::vector<UsageWindow> windows;
  std::string source;  // "live" or "local"
  std::optional<std::int64_t> as_of;
  std::optional<std::string> error;
};

// The usage window the tray ring tracks; kept in the setting "ai.ring",
// where none means the automatic choice.
struct RingChoice {
  std::string provider;
  std::string window;
  // Compares both texts, so the same window text under two providers makes two different choices.
  friend bool operator==(const RingChoice&, const RingChoice&) = default;
};

struct AiUsageView {
  std::vector<ProviderUsage> providers;
  std::optional<std::int64_t> updated_at;
  std::optional<double> headline;
  // Held apart from `ring`, in which none means the automatic choice; a none there therefore does
  // not settle what this one holds.
  std::optional<RingChoice> ring_shows;
  std::optional<RingChoice> ring;
  bool tray_enabled = false;
  // Three states: none, false and true. Testing the optional itself only asks whether there is an
  // answer, so one that holds false still passes `if (claude_keychain)`; read the value for the
  // answer.
  std::optional<bool> claude_keychain;
};

struct SysmonLoad {
  double cpu_percent = 0;
  std::uint64_t cpu_cores = 0;
  std::uint64_t ram_used = 0;
  // The totals start at 0, so a share worked out from a default-constructed load would divide by
  // zero. Used and total are also integers: 3 / 8 gives 0, so convert to double before dividing to
  // get 37.5 percent.
  std::uint64_t ram_total = 0;
  std::uint64_t disk_used = 0;
  std::uint64_t disk_total = 0;
  std::optional<std::string> disk_mount;
};

// The bars the system-monitor tray icon draws; kept in the setting
// "sysmon.tray". A bar left out of the stored value is off.
struct Shown {
  bool cpu = false;
  bool ram = false;
  bool disk = false;
  friend bool operator==(const Shown&, const Shown&) = default;
};

struct SysmonView {
  SysmonLoad load;
  Shown tray;
};

// The updater's state, written as one object: "state" with the variant's
// text, then the variant's own keys.
struct UpdateStatus {
  // Idle and Checking hold nothing: which alternative the variant holds is the whole message, and
  // so they have no record of keys below.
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
    // None when the failure is not tied to a version, so the message has to make sense alone.
    std::optional<std::string> version;
  };

  // A default-constructed status is Idle because that alternative stands first; putting another in
  // front changes the starting state and every index(). Assigning a new state destroys the old one
  // with its strings, so going from Available to Downloading must carry the version over, not keep
  // a reference into the old state.
  std::variant<Idle, Checking, UpToDate, Available, Downloading, Installing, Error> state;
};

struct UpdateInfo {
  std::string current_version;
  bool auto_check = false;
  UpdateStatus status;
};

}  // namespace cv::records

// The JSON keys are written out by hand and differ from the member names (`used_percent` is
// "usedPercent"), so renaming a member leaves the key as it was, while changing a key also changes
// what the pages must look for.
CV_JSON_RECORD(cv::records::UsageWindow, field("id", &records::UsageWindow::id),
               field("label", &records::UsageWindow::label),
               field("usedPercent", &records::UsageWindow::used_percent),
               field("resetsAt", &records::UsageWindow::resets_at), field("detail", &records::UsageWindow::detail));
CV_JSON_RECORD(cv::records::ProviderUsage, field("provider", &records::ProviderUsage::provider),
               field("name", &records::ProviderUsage::name), field("plan", &records::ProviderUsage::plan),
               field("windows", &records::ProviderUsage::windows), field("source", &records::ProviderUsage::source),
               field("asOf", &records::ProviderUsage::as_of), field("error", &records::ProviderUsage::error));
CV_JSON_RECORD(cv::records::RingChoice, field("provider", &records::RingChoice::provider),
               field("window", &records::RingChoice::window));
CV_JSON_RECORD(cv::records::AiUsageView, field("providers", &records::AiUsageView::providers),
               field("updatedAt", &records::AiUsageView::updated_at),
               field("headline", &records::AiUsageView::headline),
               field("ringShows", &records::AiUsageView::ring_shows), field("ring", &records::AiUsageView::ring),
               field("trayEnabled", &records::AiUsageView::tray_enabled),
               field("claudeKeychain", &records::AiUsageView::claude_keychain));
CV_JSON_RECORD(cv::records::SysmonLoad, field("cpuPercent", &records::SysmonLoad::cpu_percent),
               field("cpuCores", &records::SysmonLoad::cpu_cores), field("ramUsed", &records::SysmonLoad::ram_used),
               field("ramTotal", &records::SysmonLoad::ram_total),
               field("diskUsed", &records::SysmonLoad::disk_used),
               field("diskTotal", &records::SysmonLoad::disk_total),
               field("diskMount", &records::SysmonLoad::disk_mount));
// The keys are defaulted, not plain fields, so that a partial stored value still reads: {"cpu":
// true} gives cpu on, with ram and disk left at false.
CV_JSON_RECORD(cv::records::Shown, defaulted("cpu", &records::Shown::cpu), defaulted("ram", &records::Shown::ram),
               defaulted("disk", &records::Shown::disk));
CV_JSON_RECORD(cv::records::SysmonView, field("load", &records::SysmonView::load),
               field("tray", &records::SysmonView::tray));
// This and the next records cover only the alternatives' own keys; the "state" text is added by
// the writer of UpdateStatus.
CV_JSON_RECORD(cv::records::UpdateStatus::UpToDate, field("checkedAt", &records::UpdateStatus::UpToDate::checked_at));
CV_JSON_RECORD(cv::records::UpdateStatus::Available, field("version", &records::UpdateStatus::Available::version),
               field("notes", &records::UpdateStatus::Available::notes),
               field("notesVi", &records::UpdateStatus::Available::notes_vi),
               field("notesI18n", &records::UpdateStatus::Available::notes_i18n));
CV_JSON_RECORD(cv::records::UpdateStatus::Downloading,
               field("version", &records::UpdateStatus::Downloading::version),
               field("downloaded", &records::UpdateStatus::Downloading::downloaded),
               field("total", &records::UpdateStatus::Downloading::total));
CV_JSON_RECORD(cv::records::UpdateStatus::Installing, field("version", &records::UpdateStatus::Installing::version));
CV_JSON_RECORD(cv::records::UpdateStatus::Error, field("message", &records::UpdateStatus::Error::message),
               field("version", &records::UpdateStatus::Error::version));

// Only written: the pages read the updater's state, nothing on this side does.
template <>
struct cv::json::Codec<cv::records::UpdateStatus> {
  // This full specialisation replaces the general codec for the type, so there is no read for it,
  // alone or inside UpdateInfo. A new alternative in the variant needs its text and keys handled
  // here too.
  static void write(cv::json::Writer& w, const cv::records::UpdateStatus& v);
};

// Stands after the codec of UpdateStatus because a specialisation must be declared before its
// first use. The updater's state ends up as an object nested under "status", with its own "state"
// key inside.
CV_JSON_RECORD(cv::records::UpdateInfo, field("currentVersion", &records::UpdateInfo::current_version),
               field("autoCheck", &records::UpdateInfo::auto_check), field("status", &records::UpdateInfo::status));
