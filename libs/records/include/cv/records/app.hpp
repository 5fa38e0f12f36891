// Records of the app itself: the language of its texts, its first run and what it tells
// about itself.
#pragma once

#include <string>

#include "cv/json/codec.hpp"
#include "cv/records/hotkeys.hpp"

namespace cv::records {

// The UI language preference: the setting "ui.language" and the "pref" of
// LanguageInfo.
enum class LangPref { Auto, En, Vi, Zh, Ja, Hi, Es, Fr, Ar, Bn, Ru, Pt, Id };

// The language in force; never "auto".
enum class Language { En, Vi, Zh, Ja, Hi, Es, Fr, Ar, Bn, Ru, Pt, Id };

struct LanguageInfo {
  LangPref pref = LangPref::Auto;
  Language resolved = Language::En;
};

struct OnboardingInfo {
  bool done = false;
  bool offer_uinput = false;
};

// Told once after a start that found the database damaged: where the damaged
// file now is, and what of it the new database got. When only the clipboard
// history's tables were damaged, the settings and every note came over too, and
// `clips` counts every entry that read, pinned or not.
struct DatabaseRecovered {
  std::string file;
  std::uint64_t notes = 0;
  std::uint64_t clips = 0;
  bool clipboard_only = false;
};

// Whether the desktop shows the program's tray icon and menu: shown, not shown, or not shown
// until GNOME's extension for such icons is switched on.
enum class TrayPresence { Shown, Missing, GnomeExtensionOff };

struct AppInfo {
  std::string version;
  std::string os;
  bool wayland = false;
  std::string desktop;
  HotkeyStrategy hotkey_strategy = HotkeyStrategy::Plugin;
  HotkeyConfig hotkeys;
  std::string device_id;
  std::string data_dir;
  TrayPresence tray = TrayPresence::Shown;
};

}  // namespace cv::records

CV_JSON_ENUM(cv::records::LangPref, {records::LangPref::Auto, "auto"}, {records::LangPref::En, "en"},
             {records::LangPref::Vi, "vi"}, {records::LangPref::Zh, "zh"}, {records::LangPref::Ja, "ja"},
             {records::LangPref::Hi, "hi"}, {records::LangPref::Es, "es"}, {records::LangPref::Fr, "fr"},
             {records::LangPref::Ar, "ar"}, {records::LangPref::Bn, "bn"}, {records::LangPref::Ru, "ru"},
             {records::LangPref::Pt, "pt"}, {records::LangPref::Id, "id"});
CV_JSON_ENUM(cv::records::Language, {records::Language::En, "en"}, {records::Language::Vi, "vi"},
             {records::Language::Zh, "zh"}, {records::Language::Ja, "ja"}, {records::Language::Hi, "hi"},
             {records::Language::Es, "es"}, {records::Language::Fr, "fr"}, {records::Language::Ar, "ar"},
             {records::Language::Bn, "bn"}, {records::Language::Ru, "ru"}, {records::Language::Pt, "pt"},
             {records::Language::Id, "id"});
CV_JSON_RECORD(cv::records::LanguageInfo, field("pref", &records::LanguageInfo::pref),
               field("resolved", &records::LanguageInfo::resolved));
CV_JSON_RECORD(cv::records::DatabaseRecovered, field("file", &records::DatabaseRecovered::file),
               field("notes", &records::DatabaseRecovered::notes), field("clips", &records::DatabaseRecovered::clips),
               field("clipboardOnly", &records::DatabaseRecovered::clipboard_only));
CV_JSON_RECORD(cv::records::OnboardingInfo, field("done", &records::OnboardingInfo::done),
               field("offerUinput", &records::OnboardingInfo::offer_uinput));
CV_JSON_ENUM(cv::records::TrayPresence, {records::TrayPresence::Shown, "shown"},
             {records::TrayPresence::Missing, "missing"},
             {records::TrayPresence::GnomeExtensionOff, "gnome_extension_off"});
CV_JSON_RECORD(cv::records::AppInfo, field("version", &records::AppInfo::version), field("os", &records::AppInfo::os),
               field("wayland", &records::AppInfo::wayland), field("desktop", &records::AppInfo::desktop),
               field("hotkeyStrategy", &records::AppInfo::hotkey_strategy),
               field("hotkeys", &records::AppInfo::hotkeys), field("deviceId", &records::AppInfo::device_id),
               field("dataDir", &records::AppInfo::data_dir), field("tray", &records::AppInfo::tray));
