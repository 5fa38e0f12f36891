// Records of the clipboard history and of paste-back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cv/json/codec.hpp"

namespace cv::records {

// How a picked entry is pasted; all three paste the same way on this
// platform, the choice is only kept and reported.
enum class PasteMethod { Auto, Uinput, Portal };

struct PasteInfo {
  PasteMethod method = PasteMethod::Auto;
  PasteMethod effective = PasteMethod::Auto;
  bool uinput_available = false;
  bool rule_installed = false;
  bool can_enable = false;
  std::optional<std::string> setup_command;
  bool native = false;
  bool needs_permission = false;
};

// One history entry; times are Unix ms.
struct ClipEntry {
  std::int64_t id = 0;
  std::string kind;  // "text", "image" or "files"
  std::string preview;
  std::int64_t chars = 0;
  bool pinned = false;
  std::optional<std::string> source_app;
  std::int64_t first_copied_at = 0;
  std::int64_t last_copied_at = 0;
  std::int64_t copy_count = 0;
  std::int64_t byte_size = 0;
  // Only pictures have a size and a thumbnail (a PNG data URL).
  std::optional<std::int64_t> width;
  std::optional<std::int64_t> height;
  std::optional<std::string> thumb;
};

struct ClipStatus {
  std::string backend;
  std::string state;  // "starting", "running", "retrying" or "unavailable"
  std::optional<std::string> detail;
  bool paused = false;
  std::optional<std::int64_t> paused_until;
  bool auto_paste = false;
};

}  // namespace cv::records

CV_JSON_ENUM(cv::records::PasteMethod, {records::PasteMethod::Auto, "auto"}, {records::PasteMethod::Uinput, "uinput"},
             {records::PasteMethod::Portal, "portal"});

CV_JSON_RECORD(cv::records::PasteInfo, field("method", &records::PasteInfo::method),
               field("effective", &records::PasteInfo::effective),
               field("uinputAvailable", &records::PasteInfo::uinput_available),
               field("ruleInstalled", &records::PasteInfo::rule_installed),
               field("canEnable", &records::PasteInfo::can_enable),
               field("setupCommand", &records::PasteInfo::setup_command), field("native", &records::PasteInfo::native),
               field("needsPermission", &records::PasteInfo::needs_permission));
CV_JSON_RECORD(cv::records::ClipEntry, field("id", &records::ClipEntry::id), field("kind", &records::ClipEntry::kind),
               field("preview", &records::ClipEntry::preview), field("chars", &records::ClipEntry::chars),
               field("pinned", &records::ClipEntry::pinned), field("sourceApp", &records::ClipEntry::source_app),
               field("firstCopiedAt", &records::ClipEntry::first_copied_at),
               field("lastCopiedAt", &records::ClipEntry::last_copied_at),
               field("copyCount", &records::ClipEntry::copy_count), field("byteSize", &records::ClipEntry::byte_size),
               field("width", &records::ClipEntry::width), field("height", &records::ClipEntry::height),
               field("thumb", &records::ClipEntry::thumb));
CV_JSON_RECORD(cv::records::ClipStatus, field("backend", &records::ClipStatus::backend),
               field("state", &records::ClipStatus::state), field("detail", &records::ClipStatus::detail),
               field("paused", &records::ClipStatus::paused), field("pausedUntil", &records::ClipStatus::paused_until),
               field("autoPaste", &records::ClipStatus::auto_paste));
