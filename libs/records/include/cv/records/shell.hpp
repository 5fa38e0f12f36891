// Records of the application shell: language, app information, hotkeys and
// the focus diagnostics of the popups.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cv/json/codec.hpp"

namespace cv::records {

// The UI language preference: the setting "ui.language" and the "pref" of
// LanguageInfo.
enum class LangPref { Auto, En, Vi, Zh, Ja, Hi, Es, Fr, Ar, Bn, Ru, Pt, Id };

// The language in force; never "auto".
enum class Language { En, Vi, Zh, Ja, Hi, Es, Fr, Ar, Bn, Ru, Pt, Id };

// How the global hotkeys are bound; the enumerator names are also the texts.
enum class HotkeyStrategy : std::uint8_t { Plugin = 0, GnomeKeybinding = 1, Manual = 2 };

struct LanguageInfo {
  LangPref pref = LangPref::Auto;
  Language resolved = Language::En;
};

struct OnboardingInfo {
  bool done = false;
  bool offer_uinput = false;
};

// The bindings in force, each an accelerator in canonical text or empty for
// no hotkey. A default-constructed value holds the default bindings.
struct HotkeyConfig {
  std::string notes = "Super+Alt+N";
  std::string quick_note;
  std::string clipboard = "Super+Alt+V";
  std::string ports = "Super+Alt+P";
  friend bool operator==(const HotkeyConfig&, const HotkeyConfig&) = default;
};

struct AppInfo {
  std::string version;
  std::string os;
  bool wayland = false;
  std::string desktop;
  HotkeyStrategy hotkey_strategy = HotkeyStrategy::Plugin;
  HotkeyConfig hotkeys;
  std::string device_id;
  std::string data_dir;
};

// One focus sample of a popup window; times are Unix ms.
struct FocusReport {
  std::string label;
  bool document_focused = false;
  bool input_focused = false;
  std::uint64_t sent_at_ms = 0;
  std::uint64_t shown_at_ms = 0;
  // Pages may leave it off: the command stamps the time of receipt.
  std::uint64_t reported_at_ms = 0;
  friend bool operator==(const FocusReport&, const FocusReport&) = default;
};

struct FocusStats {
  std::uint64_t total = 0;
  std::uint64_t focused = 0;
  std::optional<std::uint64_t> latency_p50;
  std::optional<std::uint64_t> latency_max;
  std::vector<FocusReport> recent;  // newest first
};

struct HotkeysView {
  HotkeyConfig config;
  HotkeyStrategy strategy = HotkeyStrategy::Plugin;
};

// Why a combination cannot be bound, as a word the pages put into their own language: the text
// is no accelerator, it has none of Ctrl, Alt and Super, or another target holds it.
enum class HotkeyRefusal { Unreadable, NeedsModifier, InUse };

struct HotkeyCheck {
  std::string normalized;
  std::optional<std::string> error;
  std::vector<std::string> conflicts;
  bool input_method_warning = false;
  std::optional<HotkeyRefusal> refusal;
  // The target word of the binding that holds it, for InUse.
  std::optional<std::string> used_by;
};

// What "window://shown" tells a window: when it was asked for and shown, and the tab to show.
struct WindowShown {
  std::uint64_t sent_at_ms = 0;
  std::uint64_t shown_at_ms = 0;
  std::optional<std::string> tab;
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
CV_JSON_ENUM(cv::records::HotkeyRefusal, {records::HotkeyRefusal::Unreadable, "unreadable"},
             {records::HotkeyRefusal::NeedsModifier, "needs_modifier"}, {records::HotkeyRefusal::InUse, "in_use"});
CV_JSON_ENUM(cv::records::HotkeyStrategy, {records::HotkeyStrategy::Plugin, "Plugin"},
             {records::HotkeyStrategy::GnomeKeybinding, "GnomeKeybinding"},
             {records::HotkeyStrategy::Manual, "Manual"});

CV_JSON_RECORD(cv::records::LanguageInfo, field("pref", &records::LanguageInfo::pref),
               field("resolved", &records::LanguageInfo::resolved));
CV_JSON_RECORD(cv::records::OnboardingInfo, field("done", &records::OnboardingInfo::done),
               field("offerUinput", &records::OnboardingInfo::offer_uinput));
CV_JSON_RECORD(cv::records::HotkeyConfig, field("notes", &records::HotkeyConfig::notes),
               defaulted("quickNote", &records::HotkeyConfig::quick_note),
               field("clipboard", &records::HotkeyConfig::clipboard), field("ports", &records::HotkeyConfig::ports));
CV_JSON_RECORD(cv::records::AppInfo, field("version", &records::AppInfo::version), field("os", &records::AppInfo::os),
               field("wayland", &records::AppInfo::wayland), field("desktop", &records::AppInfo::desktop),
               field("hotkeyStrategy", &records::AppInfo::hotkey_strategy),
               field("hotkeys", &records::AppInfo::hotkeys), field("deviceId", &records::AppInfo::device_id),
               field("dataDir", &records::AppInfo::data_dir));
CV_JSON_RECORD(cv::records::FocusReport, field("label", &records::FocusReport::label),
               field("documentFocused", &records::FocusReport::document_focused),
               field("inputFocused", &records::FocusReport::input_focused),
               field("sentAtMs", &records::FocusReport::sent_at_ms),
               field("shownAtMs", &records::FocusReport::shown_at_ms),
               defaulted("reportedAtMs", &records::FocusReport::reported_at_ms));
CV_JSON_RECORD(cv::records::FocusStats, field("total", &records::FocusStats::total),
               field("focused", &records::FocusStats::focused), field("latencyP50", &records::FocusStats::latency_p50),
               field("latencyMax", &records::FocusStats::latency_max), field("recent", &records::FocusStats::recent));
CV_JSON_RECORD(cv::records::HotkeysView, field("config", &records::HotkeysView::config),
               field("strategy", &records::HotkeysView::strategy));
CV_JSON_RECORD(cv::records::HotkeyCheck, field("normalized", &records::HotkeyCheck::normalized),
               field("error", &records::HotkeyCheck::error), field("conflicts", &records::HotkeyCheck::conflicts),
               field("inputMethodWarning", &records::HotkeyCheck::input_method_warning),
               field("refusal", &records::HotkeyCheck::refusal), field("usedBy", &records::HotkeyCheck::used_by));
CV_JSON_RECORD(cv::records::WindowShown, field("sentAtMs", &records::WindowShown::sent_at_ms),
               field("shownAtMs", &records::WindowShown::shown_at_ms), field("tab", &records::WindowShown::tab));
